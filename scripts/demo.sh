#!/usr/bin/env bash
# The demo at the end of the main job: modhost render (the Linux build in dist/linux-i686)
# runs both plug-ins over small inputs that it makes itself, and writes the results and a
# picture of each render under demo/out/.
#   1. Four tones of different lengths mixed by mixer4 (linear response, main volume 8 V):
#      channel 1 fades in from 0 V to 10 V over 0.5-2 s, the other channels join at 2 s. While
#      every channel volume is 0 V the mixer sleeps; the fade wakes it; after the last tone it
#      settles and sleeps again: demo/out/mix.wav, demo/out/mix.svg.
#   2. A MIDI file on channels 1, 2, 3 and 10 through chanmap, channel 2 moved to channel 5,
#      channel 3 dropped, and channel 1 moved to channel 2 at 3.1 s, while a note of it sounds:
#      demo/out/mapped.mid, demo/out/mapped.svg, the piano rolls of what went in and came out.
#   3. A patch (demo/song.json): a song on four channels through chanmap (channels 1 and 2
#      swapped, 3 dropped, 4 moved to 3 at 2.5 s) into four voices, each playing one channel,
#      into mixer4 (a fade on channel 2): demo/out/song.wav, demo/out/song.svg, every module's
#      pins and when it slept; the voices wake for their notes, and the mixer sleeps a block
#      after the last voice has ended.
# The pictures that the docs show are these renders' own: the demo copies them into docs/images/.
# The tests run it on the build tree's programs into a scratch folder (DEMO_BIN, DEMO_OUT,
# DEMO_PICTURES, absolute paths) and compare its pictures with the ones in docs/images/.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${DEMO_BIN:-dist/linux-i686}
modhost=$bin/modhost
out=${DEMO_OUT:-demo/out}
pictures=${DEMO_PICTURES:-docs/images}
py=/usr/bin/python3  # Debian's python3-mido belongs to it
for f in "$modhost" "$bin/mixer4.so" "$bin/chanmap.so" "$bin/voice.so"; do
  [[ -e $f ]] || { echo "demo: $f missing: run scripts/build.sh" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out/inputs"

# Inputs: four tones of 4.5, 4, 3.5 and 3 seconds (48 kHz, float), and the MIDI file.
tone() {  # file seconds frequency gain
  sox -R -n -r 48000 -c 1 -e float -b 32 "$out/inputs/$1" synth "$2" sine "$3" fade q 0.05 "$2" 0.3 gain "$4"
}
tone tone1.wav 4.5 220 -8
tone tone2.wav 4 277.18 -10
tone tone3.wav 3.5 329.63 -10
tone tone4.wav 3 440 -14
$py demo/make_midi.py "$out/inputs/song.mid"
$py demo/make_song.py "$out/inputs/tune.mid"
cp demo/song.json "$out/song.json"

echo "== mixer4: four tones, channel 1 fading in over 0.5-2 s, the others from 2 s, 6 s long"
"$modhost" render "$bin/mixer4.so" \
  --in "Input 1=$out/inputs/tone1.wav" --in "Input 2=$out/inputs/tone2.wav" \
  --in "Input 3=$out/inputs/tone3.wav" --in "Input 4=$out/inputs/tone4.wav" \
  --set Response=Linear --set "Main Vol.=8" \
  --set "Volume 1=0..10@0.5..2" --set "Volume 2=8@2" --set "Volume 3=8@2" --set "Volume 4=6@2" \
  --length 6 --out "Output=$out/mix.wav" --plot "$out/mix.svg"

echo "== chanmap: channel 2 to channel 5, channel 3 dropped, channel 1 to channel 2 from 3.1 s"
"$modhost" render "$bin/chanmap.so" \
  --midi-in "MIDI In=$out/inputs/song.mid" --midi-out "MIDI Out=$out/mapped.mid" \
  --set "Channel 2 to=5" --set "Channel 3 to=OFF" --set "Channel 1 to=2@3.1" --plot "$out/mapped.svg"
$py demo/midi_summary.py "$out/inputs/song.mid" "$out/mapped.mid"

echo "== a patch: the song through chanmap into four voices into mixer4, 5 s long"
"$modhost" render "$out/song.json" --plugins "$bin" --plot "$out/song.svg"
mkdir -p "$pictures"
cp "$out/mix.svg" "$pictures/mixer4-demo.svg"
cp "$out/mapped.svg" "$pictures/chanmap-demo.svg"
cp "$out/song.svg" "$pictures/patch-demo.svg"

echo "== results in $out/: $(cd "$out" && ls -- *.wav *.mid *.svg | tr '\n' ' ')"

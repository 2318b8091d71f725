#!/usr/bin/env bash
# modhost render against sox on the same job, measured in one run: four 10-minute 48 kHz
# float WAV files mixed with four gains into one float WAV, once by
#   modhost render mixer4 (linear response, volumes 5, 2.5, 7.5 and 10 V: gains 0.5, 0.25,
#   0.75, 1), and once by
#   sox -m -v 0.5 ... -v 1 ... -e float -b 32 (the same gains).
# Each is run three times after one warm-up (the files then sit in the page cache), and the
# fastest run counts. Prints both times and the ratio modhost / sox (the goal: at most 0.5).
#
# Usage: bench/render/bench_render.sh [WORK_DIR] [MINUTES] [linux|windows]
#   (defaults: build/bench-render, 10, linux)
# Needs sox and the linux-i686 build (modhost and mixer4.so), or for windows the windows-i686
# build (modhost.exe and mixer4.dll, run under Wine).
set -euo pipefail
cd "$(dirname "$0")/../.."
work=${1:-build/bench-render}
minutes=${2:-10}
platform=${3:-linux}
if [[ $platform == windows ]]; then
  modhost=build/windows-i686/tools/modhost/modhost.exe
  mixer=build/windows-i686/mixer4/mixer4.dll
  run=(cmake/wine-launcher "$PWD/build/windows-i686/wine" "$modhost")
else
  modhost=build/linux-i686/tools/modhost/modhost
  mixer=build/linux-i686/mixer4/mixer4.so
  run=("$modhost")
fi
for f in "$modhost" "$mixer"; do
  [[ -x $f || -f $f ]] || { echo "bench_render: $f missing: build the $platform-i686 preset first" >&2; exit 1; }
done
mkdir -p "$work"
seconds=$((minutes * 60))
freqs=(110 220 330 440)
for k in 1 2 3 4; do
  f="$work/in$k.wav"
  if [[ ! -f $f ]] || [[ $(soxi -D "$f") != "$seconds.000000" ]]; then
    sox -R -n -r 48000 -c 1 -e float -b 32 "$f" synth "$seconds" sine "${freqs[$((k - 1))]}" \
        synth sine amod 0.3 gain -12
  fi
done

run_modhost() {
  "${run[@]}" render "$mixer" --quiet --set Response=Linear \
    --in "Input 1=$work/in1.wav" --in "Input 2=$work/in2.wav" \
    --in "Input 3=$work/in3.wav" --in "Input 4=$work/in4.wav" \
    --set "Volume 1=5" --set "Volume 2=2.5" --set "Volume 3=7.5" --set "Volume 4=10" \
    --out "Output=$work/modhost.wav"
}
run_sox() {
  sox -m -v 0.5 "$work/in1.wav" -v 0.25 "$work/in2.wav" -v 0.75 "$work/in3.wav" -v 1 "$work/in4.wav" \
    -e float -b 32 "$work/sox.wav"
}
best() {  # best wall time of three runs of "$@", in seconds
  local best="" start t
  for _ in 1 2 3; do
    start=$EPOCHREALTIME
    "$@"
    t=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
    if [[ -z $best ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
run_modhost; run_sox  # warm-up: files into the page cache
t_modhost=$(best run_modhost)
t_sox=$(best run_sox 2>/dev/null)
ratio=$(awk -v a="$t_modhost" -v b="$t_sox" 'BEGIN { printf "%.3f", a / b }')
# The two mixes agree to within sox's 32-bit integer path (about 1e-7).
diff=$(sox -m -v 1 "$work/modhost.wav" -v -1 "$work/sox.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "four ${minutes}-minute 48 kHz files through mixer4 ($platform):"
echo "  modhost render: ${t_modhost} s"
echo "  sox -m:         ${t_sox} s"
echo "  ratio:          $ratio (goal: at most 0.5)"
echo "  largest difference between the two mixes: $diff"

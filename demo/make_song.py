"""Writes the demo patch's song: a short format-1 piece at 120 bpm on four channels, each part
with rests between its notes. Through the patch (demo/song.json), chanmap swaps channels 1 and
2, drops channel 3, and moves channel 4 to channel 3 at 2.5 s, between two of its notes; the
four voices play channels 1 to 4. Usage: make_song.py OUT.mid"""
import sys

import mido

BEAT = 480
# Per channel: (beat, length in beats, note, velocity).
PARTS = {
    0: [(0, 0.5, 76, 100), (1, 0.5, 79, 90), (2, 1, 81, 110), (4, 0.5, 79, 90), (5, 0.5, 76, 80),
        (6, 1.5, 72, 110)],                                           # melody: to voice 2
    1: [(0, 1.5, 48, 110), (3, 1.5, 41, 100), (6, 1.5, 43, 110)],     # bass: to voice 1
    2: [(0.5, 0.5, 67, 90), (2.5, 0.5, 69, 90), (4.5, 0.5, 67, 90)],  # dropped
    3: [(0.5, 1, 64, 70), (2.5, 1, 65, 70), (5.5, 1, 67, 80), (7, 0.5, 64, 70)],  # to voice 4, from 2.5 s voice 3
}

f = mido.MidiFile(type=1, ticks_per_beat=BEAT)
f.tracks.append(mido.MidiTrack([mido.MetaMessage('track_name', name='modhost patch demo', time=0),
                                mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(120), time=0)]))
for channel, notes in PARTS.items():
    events = []
    for beat, length, note, velocity in notes:
        events.append((int(beat * BEAT), 1, mido.Message('note_on', channel=channel, note=note, velocity=velocity)))
        events.append((int((beat + length) * BEAT), 0, mido.Message('note_off', channel=channel, note=note)))
    t, now = mido.MidiTrack(), 0
    for tick, _, message in sorted(events, key=lambda e: (e[0], e[1])):
        t.append(message.copy(time=tick - now))
        now = tick
    f.tracks.append(t)
f.save(sys.argv[1])

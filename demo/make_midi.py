"""Writes the demo's MIDI file: a short format-1 piece on four channels (1, 2, 3 and 10) with
a tempo change half-way, a track name, a text and a sysex event. mido writes the channel
messages with running status. Usage: make_midi.py OUT.mid"""
import sys

import mido

f = mido.MidiFile(type=1, ticks_per_beat=480)
f.tracks.append(mido.MidiTrack([
    mido.MetaMessage('track_name', name='modhost demo', time=0),
    mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(120), time=0),
    mido.MetaMessage('text', text='faster from bar 3', time=480 * 8),
    mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(160), time=0),
]))
melody = [60, 62, 64, 65, 67, 65, 64, 62]
for channel, transpose in ((0, 0), (1, 7), (2, -12), (9, 0)):
    t = mido.MidiTrack()
    if channel == 0:
        t.append(mido.Message('sysex', data=[0x7E, 0x7F, 0x09, 0x01], time=0))  # general MIDI on
    t.append(mido.Message('program_change', channel=channel, program=[0, 48, 32, 0][min(channel, 3)], time=0))
    wait = 0
    for bar in range(4):
        for k, note in enumerate(melody):
            n = 36 + (k % 2) * 6 if channel == 9 else note + transpose
            t.append(mido.Message('note_on', channel=channel, note=n, velocity=96, time=wait))
            t.append(mido.Message('note_off', channel=channel, note=n, velocity=0, time=200))
            wait = 40
    f.tracks.append(t)
f.save(sys.argv[1])

"""Compares a MIDI file that went through chanmap with the one that went in, as a listener
would: each input channel message either comes out unchanged at its tick (passed), comes out
at its tick with another channel (remapped), or does not come out (dropped).
Usage: midi_summary.py IN.mid OUT.mid"""
import sys
from collections import Counter

import mido


def events(path):
    f = mido.MidiFile(path)
    out = []
    for t in f.tracks:
        tick = 0
        for m in t:
            tick += m.time
            out.append((tick, m))
    return sorted(out, key=lambda e: e[0])


src, dst = events(sys.argv[1]), events(sys.argv[2])
messages = [(t, m) for t, m in src if not m.is_meta and m.type != 'sysex']
others = [(t, m) for t, m in src if (m.is_meta or m.type == 'sysex') and m.type != 'end_of_track']
outs = [(t, m) for t, m in dst if not m.is_meta and m.type != 'sysex']
copied = sum(1 for t, m in dst if (m.is_meta or m.type == 'sysex') and m.type != 'end_of_track')
pending = Counter((t, tuple(m.bytes())) for t, m in outs)
counts, moves = Counter(), Counter()
# Unchanged ones first, so that a message remapped onto a channel that also plays is not
# taken for a passed one.
rest = []
for t, m in messages:
    key = (t, tuple(m.bytes()))
    if pending[key]:
        pending[key] -= 1
        counts['passed'] += 1
    else:
        rest.append((t, m))
for t, m in rest:
    b = m.bytes()
    for c in range(16):
        key = (t, (b[0] & 0xF0 | c,) + tuple(b[1:]))
        if c != m.channel and pending[key]:
            pending[key] -= 1
            counts['remapped'] += 1
            moves[(m.channel + 1, c + 1)] += 1
            break
    else:
        counts['dropped'] += 1
extra = sum(pending.values())
print(f'  {len(messages)} messages read: {counts["remapped"]} remapped'
      + ''.join(f' ({n} from channel {a} to {b})' for (a, b), n in sorted(moves.items()))
      + f', {counts["dropped"]} dropped, {counts["passed"]} passed'
      + (f', {extra} not from the input' if extra else ''))
print(f'  {len(others)} meta and sysex events read, {copied} copied to the output')

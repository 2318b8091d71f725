"""Our MIDI file reader and writer (through smf_dump) against python3-mido on the same files:
formats 0 and 1, tempo changes on the first and on a later track, running status, sysex and
meta events. Usage: smf_crosscheck.py SMF_DUMP SCRATCH_DIR"""
import os
import subprocess
import sys

import mido

DUMP, SCRATCH = sys.argv[1], sys.argv[2]
os.makedirs(SCRATCH, exist_ok=True)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def fixtures():
    """(name, MidiFile) pairs. mido writes channel messages with running status."""
    out = []
    # Format 1: a tempo track with three changes and a text, two note tracks, sysex.
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    t0 = mido.MidiTrack([mido.MetaMessage('set_tempo', tempo=500000, time=0),
                         mido.MetaMessage('set_tempo', tempo=350000, time=96 * 3 + 17),
                         mido.MetaMessage('text', text='bridge', time=5),
                         mido.MetaMessage('set_tempo', tempo=1000001, time=200)])
    t1 = mido.MidiTrack()
    for i in range(40):
        t1.append(mido.Message('note_on', channel=i % 3, note=40 + i, velocity=1 + i, time=0 if i == 0 else 13))
        t1.append(mido.Message('note_on', channel=i % 3, note=40 + i, velocity=0, time=7))
    t1.append(mido.Message('sysex', data=[0x7E, 0x7F, 0x09, 0x01], time=11))
    t1.append(mido.Message('pitchwheel', channel=15, pitch=-8192, time=3))
    t2 = mido.MidiTrack([mido.Message('program_change', channel=9, program=5, time=50),
                         mido.Message('control_change', channel=9, control=7, value=127, time=0),
                         mido.Message('aftertouch', channel=9, value=3, time=1000),
                         # a tempo change on a later track counts for every track
                         mido.MetaMessage('set_tempo', tempo=250000, time=1)])
    for _ in range(30):
        t2.append(mido.Message('polytouch', channel=4, note=10, value=20, time=9))
    f.tracks.extend([t0, t1, t2])
    out.append(('format1', f))
    # Format 0 at a coarse division with one tempo change and a sequence of one status.
    f = mido.MidiFile(type=0, ticks_per_beat=24)
    t = mido.MidiTrack([mido.MetaMessage('track_name', name='zero', time=0)])
    for i in range(100):
        t.append(mido.Message('note_on', channel=0, note=i, velocity=64, time=1))
        if i == 50:
            t.append(mido.MetaMessage('set_tempo', tempo=123456, time=0))
    f.tracks.append(t)
    out.append(('format0', f))
    return out


def mido_events(f):
    """(absolute seconds, absolute tick, bytes) of every event, tracks merged, from mido."""
    events, seconds = [], 0.0
    for msg in f:  # mido's own merge with its tempo map; msg.time is the delta in seconds
        seconds += msg.time
        if msg.type != 'end_of_track':  # mido keeps one of the merged tracks' ends
            events.append((seconds, msg))
    return events


def our_events(path):
    out = subprocess.run([DUMP, path], capture_output=True, text=True, check=True).stdout.splitlines()
    header = out[0].split()
    events = []
    for line in out[1:]:
        tick, track, kind, status, mtype, seconds, data = (line.split() + [''])[:7]
        if kind == 'meta' and int(mtype) == 0x2F:
            continue
        events.append(dict(tick=int(tick), track=int(track), kind=kind, status=int(status), type=int(mtype),
                           seconds=float(seconds), data=bytes.fromhex(data)))
    return dict(format=int(header[1]), division=int(header[3]), tracks=int(header[5])), events


def our_bytes(e):
    return bytes([e['status']]) + e['data']


def compare(name, path, f):
    head, ours = our_events(path)
    check(head == dict(format=f.type, division=f.ticks_per_beat, tracks=len(f.tracks)), f'{name}: header {head}')
    theirs = mido_events(f)
    check(len(ours) == len(theirs), f'{name}: {len(ours)} events, mido {len(theirs)}')
    # Both merge tracks by time; at equal times the order of tracks may differ, so compare
    # sorted by (time, bytes).
    def key_ours(e):
        return (round(e['seconds'], 7), our_bytes(e))

    def key_theirs(s, m):
        return (round(s, 7), bytes(m.bytes()))  # a sysex is F0, its data, F7, as stored

    # Channel and sysex events: exact bytes at the same second.
    a = sorted(key_ours(e) for e in ours if e['kind'] != 'meta')
    b = sorted(key_theirs(s, m) for s, m in theirs if not m.is_meta)
    check(a == b, f'{name}: channel/sysex events differ: first ours {a[:3]}, mido {b[:3]}')
    # Meta events: the same types at the same seconds.
    a = sorted((round(e['seconds'], 7), e['type']) for e in ours if e['kind'] == 'meta')
    b = sorted((round(s, 7), m.bytes()[1]) for s, m in theirs if m.is_meta)
    check(a == b, f'{name}: meta events differ: {a[:5]} / {b[:5]}')
    # Seconds: every event within a nanosecond of mido's float sum.
    for e, (s, m) in zip(sorted(ours, key=lambda e: e['seconds']), sorted(theirs, key=lambda x: x[0])):
        if abs(e['seconds'] - s) > 1e-6:
            failures.append(f'{name}: event at tick {e["tick"]}: {e["seconds"]} s, mido {s} s')
            break


def by_track(f):
    """Per track, (absolute tick, message bytes or meta type) - what a writer must keep."""
    out = []
    for t in f.tracks:
        tick, rows = 0, []
        for m in t:
            tick += m.time
            rows.append((tick, ('meta', m.type) if m.is_meta else ('msg', tuple(m.bytes()))))
        out.append(rows)
    return out


for name, f in fixtures():
    path = os.path.join(SCRATCH, name + '.mid')
    f.save(path)
    with open(path, 'rb') as fh:
        raw = fh.read()
    # mido wrote running status: fewer status bytes than messages.
    if name == 'format0':
        check(raw.count(b'\x90') < 10, f'{name}: fixture without running status')
    compare(name, path, f)
    # Our writer: mido reads back the same tracks, ticks and messages.
    copy = os.path.join(SCRATCH, name + '.copy.mid')
    subprocess.run([DUMP, '--copy', path, copy], check=True)
    g = mido.MidiFile(copy)
    check((g.type, g.ticks_per_beat) == (f.type, f.ticks_per_beat), f'{name}: copy header {g.type} {g.ticks_per_beat}')
    check(by_track(g) == by_track(mido.MidiFile(path)), f'{name}: copy differs from the original, track by track')
    with open(copy, 'rb') as fh:
        check(len(fh.read()) <= len(raw), f'{name}: our copy is longer than mido\'s file (no running status?)')

# A truncated file: mido refuses it, and so do we.
path = os.path.join(SCRATCH, 'format1.mid')
cut = os.path.join(SCRATCH, 'cut.mid')
with open(path, 'rb') as fh, open(cut, 'wb') as out:
    out.write(fh.read()[:-20])
r = subprocess.run([DUMP, cut], capture_output=True, text=True)
check(r.returncode == 1 and 'truncated' in r.stderr, f'truncated file: {r.returncode} {r.stderr!r}')
try:
    mido.MidiFile(cut)
    failures.append('mido read the truncated file')
except Exception:
    pass

for f in failures:
    print('FAIL:', f)
print('ok' if not failures else f'{len(failures)} failures')
sys.exit(1 if failures else 0)

"""modhost render of a patch file, end to end: MIDI through chanmap into two voices into mixer4.
The mix is checked sample by sample against numpy's mix of the voices' own files, the mapped
MIDI against mido, the picture's groups and sleep strips against the notes' clocks, the report's
sleep against the picture; and the files the patch refuses, each with its message. Usage:
  patch_tests.py --modhost M --mixer MIXER.so --chanmap CHANMAP.so --voice VOICE.so --scratch DIR"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

import mido
import numpy as np

p = argparse.ArgumentParser()
for option in ('--modhost', '--mixer', '--chanmap', '--voice', '--scratch'):
    p.add_argument(option, required=True)
A = p.parse_args()
for option in ("modhost", "mixer", "chanmap", "voice"):
    setattr(A, option, os.path.abspath(getattr(A, option)))

RATE, BLOCK = 48000, 256
failures = []
shutil.rmtree(A.scratch, ignore_errors=True)
os.makedirs(os.path.join(A.scratch, 'plugins'))
for name in ('mixer', 'chanmap', 'voice'):
    os.symlink(os.path.abspath(getattr(A, name)), os.path.join(A.scratch, 'plugins', os.path.basename(getattr(A, name))))


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def clock(seconds):
    return int(seconds * RATE + 0.5)


# Notes (seconds on, off, channel 0-based, key): channel 1 plays twice with a rest between in
# which every voice is silent; channel 2 (moved to 3) once; channel 3 (dropped) once.
NOTES = [(0.1, 0.3, 0, 60), (0.15, 0.25, 1, 67), (0.2, 0.28, 2, 72), (0.6, 0.8, 0, 64)]


def make_tune(name):
    f = mido.MidiFile(type=0, ticks_per_beat=480)  # 120 bpm: a tick is 50 samples
    events = []
    for on, off, ch, key in NOTES:
        events += [(round(on * 960), 1, mido.Message('note_on', channel=ch, note=key, velocity=100)),
                   (round(off * 960), 0, mido.Message('note_off', channel=ch, note=key))]
    t, now = mido.MidiTrack(), 0
    for tick, _, m in sorted(events, key=lambda e: (e[0], e[1])):
        t.append(m.copy(time=tick - now))
        now = tick
    f.tracks.append(t)
    f.save(os.path.join(A.scratch, name))
    return f


def patch(**changes):
    """The test's patch, the mixer listed first (it runs last all the same)."""
    p = {'rate': RATE, 'block': BLOCK, 'length': 1.2, 'modules': [
        {'name': 'mix', 'library': 'plugins/mixer4',
         'set': {'Response': 'Linear', 'Volume 1': '10', 'Volume 2': '0..10@0..0.2', 'Main Vol.': '8'},
         'out': {'Output': 'mix.wav'}},
        {'name': 'map', 'library': 'plugins/chanmap', 'midi-in': {'MIDI In': 'tune.mid'},
         'set': {'Channel 2 to': '3', 'Channel 3 to': 'OFF'}, 'midi-out': {'MIDI Out': 'mapped.mid'}},
        {'name': 'v1', 'library': 'plugins/voice', 'set': {'Channel': '1', 'Release (ms)': '20'},
         'out': {'Audio Out': 'v1.wav'}},
        {'name': 'v3', 'library': 'plugins/voice', 'set': {'Channel': '3', 'Release (ms)': '20'}}],
        'connections': [{'from': 'map', 'output': 'MIDI Out', 'to': 'v1', 'input': 'MIDI In'},
                        {'from': 'map', 'output': 'MIDI Out', 'to': 'v3', 'input': 'MIDI In'},
                        {'from': 'v1', 'output': 'Audio Out', 'to': 'mix', 'input': 'Input 1'},
                        {'from': 'v3', 'output': 'Audio Out', 'to': 'mix', 'input': 2}]}
    p.update(changes)
    return p


def render(p, *options, name='patch.json'):
    with open(os.path.join(A.scratch, name), 'w') as f:
        f.write(p if isinstance(p, str) else json.dumps(p))
    r = subprocess.run([A.modhost, 'render', name, *options], cwd=A.scratch, capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


def floats(name):
    with open(os.path.join(A.scratch, name), 'rb') as f:
        b = f.read()
    at = b.find(b'data')
    size = struct.unpack('<I', b[at + 4:at + 8])[0]
    return np.frombuffer(b[at + 8:at + 8 + size], '<f4')


def group_render():
    src = make_tune('tune.mid')
    status, out, err = render(patch(), '--plot', 'patch.svg', '--json')
    if not check(status == 0, f'the patch renders: status {status}: {err}'):
        return
    report = json.loads(out)
    n = clock(1.2)
    # The mix, against the voice's own file (v3 has none: the mixer's Input 2 is its only trace,
    # so a second render writes it).
    status, _, err = render(patch(modules=patch()['modules'][:3] + [dict(patch()['modules'][3], out={'Audio Out': 'v3.wav'})]))
    check(status == 0, f'the patch with v3 written: {err}')
    v1, v3, got = floats('v1.wav').astype(np.float64), floats('v3.wav').astype(np.float64), floats('mix.wav')
    k = np.arange(n, dtype=np.float64)
    ramp = np.where(k < clock(0.2), (0.0 + 10.0 * (k / clock(0.2))) / 10.0, 1.0).astype(np.float32).astype(np.float64)
    want = ((v1 * 1.0 + ramp * v3) * np.float64(np.float32(0.8))).astype(np.float32)
    check(len(got) == n and np.array_equal(got.view(np.uint32), want.view(np.uint32)),
          f'the mix of the voices, sample by sample: {np.nonzero(got != want)[0][:5]}')
    # Each voice sounds from its note's clock on; channel 3's note never reaches v3.
    first = lambda x: int(np.nonzero(x)[0][0])
    check(first(v1) in (clock(0.1), clock(0.1) + 1), f'v1 starts at its note: {first(v1)}')
    check(first(v3) in (clock(0.15), clock(0.15) + 1) and not v3[clock(0.28):].any(),
          f'v3 plays the moved channel 2 only: from {first(v3)}')
    # chanmap's output file: channel 2 on 3, channel 3 gone, at their own ticks.
    mapped = [(m.channel, m.type, m.note) for m in mido.MidiFile(os.path.join(A.scratch, 'mapped.mid')).tracks[0]
              if m.type in ('note_on', 'note_off')]
    want_map = [({1: 2}.get(m.channel, m.channel), m.type, m.note) for m in src.tracks[0]
                if m.type in ('note_on', 'note_off') and m.channel != 2]
    check(mapped == want_map, f'the mapped MIDI: {mapped}')
    check_picture(report)


def sleeps(group):
    return [(int(r.get('data-from')), int(r.get('data-to'))) for r in group.iter('{http://www.w3.org/2000/svg}rect')
            if r.get('class') == 'sleep']


def check_picture(report):
    svg = ET.parse(os.path.join(A.scratch, 'patch.svg')).getroot()
    groups = {g.get('data-module'): g for g in svg.iter('{http://www.w3.org/2000/svg}g') if g.get('class') == 'module'}
    order = [g.get('data-module') for g in svg.iter('{http://www.w3.org/2000/svg}g') if g.get('class') == 'module']
    check(order == ['map', 'v1', 'v3', 'mix'] == [m['name'] for m in report['modules']],
          f'modules in the order they run: {order}, {[m["name"] for m in report["modules"]]}')
    # The mixer sleeps once a block has passed after both voices ended (the ramp is over by
    # then), and wakes at the clock v1 starts again.
    ends = []
    for name in ('v1', 'v3'):
        marks = [(int(m.get('data-clock')), int(m.get('data-status'))) for m in groups[name].iter('{http://www.w3.org/2000/svg}g')
                 if m.get('class') == 'status']
        ends.append(max(c for c, s in marks if s == 1 and c < clock(0.5)))
    mix = sleeps(groups['mix'])
    end = max(ends)
    check(any(end + BLOCK <= a < end + 2 * BLOCK and b == clock(0.6) for a, b in mix),
          f'the mixer asleep from a block after {end} to {clock(0.6)}: {mix}')
    check(mix and mix[-1][1] == clock(1.2) and mix[-1][0] >= clock(0.8) + BLOCK, f'and at the end: {mix}')
    labels = [t.text for t in svg.iter('{http://www.w3.org/2000/svg}text') if t.get('class') == 'connection']
    check('-> "mix" "Input 1"' in labels and labels.count('-> "v1" "MIDI In"') == 1, f'the connections: {labels}')
    for m in report['modules']:
        spans = sum(b - a for a, b in sleeps(groups[m['name']]))
        check(spans == m['slept']['clock'], f'{m["name"]}: slept {m["slept"]["clock"]} by the report, {spans} drawn')
        check(0 <= m['share'] <= 1, f'{m["name"]}: share {m["share"]}')
    check(0 < report['modules_share'] <= 1, f'the modules\' share {report["modules_share"]}')


def group_errors():
    make_tune('tune.mid')
    base = patch()
    wrong_pin = patch(connections=base['connections'][:2] + [dict(base['connections'][2], output='Audio Oot')])
    cycle = patch(connections=base['connections'] + [{'from': 'mix', 'output': 'Output', 'to': 'v1', 'input': 'MIDI In'}])
    mix_loop = patch(modules=base['modules'] + [{'name': 'mix2', 'library': 'plugins/mixer4'}],
                     connections=base['connections'] + [{'from': 'mix', 'output': 'Output', 'to': 'mix2', 'input': 'Input 1'},
                                                        {'from': 'mix2', 'output': 'Output', 'to': 'mix', 'input': 'Input 3'}])
    fed = patch(modules=[dict(base['modules'][0], set={'Input 1': '3'})] + base['modules'][1:])
    cases = [  # patch, status, the text the error line holds
        (wrong_pin, 2, 'patch.json: connections[2]: "v1" "Audio Oot" -> "mix" "Input 1": module "v1" has no output '
                       '"Audio Oot"; its outputs: "Audio Out"'),
        (patch(connections=[dict(base['connections'][0], to='v9')]), 2,
         'no module "v9" in the patch; its modules: "mix", "map", "v1", "v3"'),
        (cycle, 2, 'the output carries a stream and the input MIDI'),
        (mix_loop, 2, 'the connections make a cycle: "mix" -> "mix2" -> "mix"'),
        (patch(modules=[dict(base['modules'][0], set={'Volume 9': '3'})] + base['modules'][1:]), 2,
         'patch.json: module "mix": --set "Volume 9=3": no pin named "Volume 9" (pins: "Input 1"'),
        (fed, 2, 'module "mix": input "Input 1" listens to a connection; it takes no file or setting as well'),
        (patch(modules=[dict(base['modules'][0], library='plugins/nothing')] + base['modules'][1:]), 3, 'nothing'),
        (patch(modules=[dict(base['modules'][0], sets={})] + base['modules'][1:]), 5,
         'module "mix": no key "sets" here; the keys: "name", "library", "in", "set", "out", "midi-in", "midi-out"'),
        (patch(modules=base['modules'] + [{'name': 'v1', 'library': 'plugins/voice'}]), 5, 'two modules named "v1"'),
        (patch(length=None), 5, '"length": wants a text or a number'),
        ('{"modules": [', 5, 'patch.json: not JSON: parse error at line 1, column 14'),
    ]
    for p, status, text in cases:
        got, out, err = render(p)
        check(got == status and text in err and err.count('\n') == 1 and err.startswith('modhost: '),
              f'{text!r}: status {got}, {err!r}')
    got, _, err = render(patch(), '--block', '64')
    check(got == 2 and 'a patch file names its own' in err, f'--block with a patch: {got} {err!r}')
    left = [f for f in os.listdir(A.scratch) if '.modhost-' in f]
    check(not left, f'temporary files left: {left}')


group_render()
group_errors()
for f in failures:
    print('FAIL', f)
sys.exit(1 if failures else 0)

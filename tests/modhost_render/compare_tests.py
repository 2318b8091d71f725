"""modhost render --expect: a render held to a reference folder. Usage:
  compare_tests.py --modhost M --mixer MIXER --chanmap CHANMAP --scratch DIR
                   [--wine LAUNCHER PREFIX --linux-modhost M --linux-mixer MIXER.so --linux-chanmap CHANMAP.so]
On Linux: a table of cases, each a render against a reference made (or changed) for it. With
--wine: the DLLs under Wine against references that the Linux build made of its .so files,
at several block sizes."""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys

p = argparse.ArgumentParser()
p.add_argument('--modhost', required=True)
p.add_argument('--mixer', required=True)
p.add_argument('--chanmap', required=True)
p.add_argument('--scratch', required=True)
p.add_argument('--wine', nargs=2)
p.add_argument('--linux-modhost')
p.add_argument('--linux-mixer')
p.add_argument('--linux-chanmap')
A = p.parse_args()

shutil.rmtree(A.scratch, ignore_errors=True)
os.makedirs(A.scratch)
failures = []


def at(name):
    return os.path.join(A.scratch, name)


def render(plugin, *args, modhost=None, wine=True):
    cmd = ([*A.wine] if A.wine and wine else []) + [modhost or A.modhost, 'render', plugin, *args]
    r = subprocess.run(cmd, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def tone_wav(name, change_at=None, change_by=0):
    """A 16-bit mono WAV at 48000 Hz, 4800 samples of a ramp; one sample moved by `change_by` LSBs."""
    samples = [((i * 37) % 2000 - 1000) * 8 for i in range(4800)]
    if change_at is not None:
        samples[change_at] += change_by
    data = struct.pack('<%dh' % len(samples), *samples)
    header = (b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
              struct.pack('<IHHIIHH', 16, 1, 1, 48000, 96000, 2, 16) + b'data' + struct.pack('<I', len(data)))
    with open(at(name), 'wb') as f:
        f.write(header + data)
    return at(name)


def song_mid(name):
    """A Standard MIDI File, 96 ticks a beat at 120 bpm: notes on channels 1 and 2."""
    events = b''
    for i in range(8):
        events += bytes([0 if i == 0 else 12, 0x90 | (i % 2), 60 + i, 100, 12, 0x80 | (i % 2), 60 + i, 0])
    events += b'\x00\xff\x2f\x00'
    with open(at(name), 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 96) + b'MTrk' + struct.pack('>I', len(events)) + events)
    return at(name)


def edit(ref, change):
    """Changes a reference's expected.json in place."""
    doc_path = os.path.join(ref, 'expected.json')
    with open(doc_path) as f:
        doc = json.load(f)
    change(doc)
    with open(doc_path, 'w') as f:
        json.dump(doc, f)


def mix_args(wav, ref, *more):
    return ['--in', 'Input 1=' + wav, '--set', 'Volume 1=7@0.02', '--set', 'Main Vol.=10',
            '--set', 'Input 2=3@0.05', '--length', '0.2', '--expect', ref, '--expect-plot', ref + '.svg', *more]


def linux_cases():
    tone = tone_wav('tone.wav')
    song = song_mid('song.mid')
    map_args = ['--midi-in', 'MIDI In=' + song, '--set', 'Channel 2 to=5', '--length', '0.5']

    def set_status(doc):
        doc['statuses'][0][2] = 2

    def set_sleep(doc):
        doc['sleep']['1024'][0][0] += 1

    # name, plug-in, render arguments, a change to the reference made first (or None), status, output
    cases = [
        ('same', A.mixer, mix_args(tone, at('r_same')), None, 0,
         r'compare: as the reference \S+ \(1 output stream bit for bit, 0 MIDI messages, \d+ statuses, the sleep spans\)'),
        ('block_1', A.mixer, mix_args(tone, at('r_block_1'), '--block', '1'), None, 0,
         r'as the reference .*no sleep spans at this block size'),
        ('block_4096', A.mixer, mix_args(tone, at('r_block_4096'), '--block', '4096'), None, 0, r'as the reference'),
        ('one_sample', A.mixer, mix_args(tone_wav('one.wav', 2400, 1), at('r_one_sample')), None, 1,
         r'compare: FAIL.*\n  first difference: output pin 9 "Output": sample at clock 2400 is .* \(0x[0-9A-F]{8}\), '
         r'the reference has .* \(0x[0-9A-F]{8}\)\n  both drawn in \S+r_one_sample.svg'),
        ('tolerated', A.mixer, mix_args(tone_wav('two.wav', 2400, 1), at('r_tolerated'), '--tolerance', '1e-4'), None, 0,
         r'as the reference \S+ \(1 output stream within the tolerance'),
        ('beyond_tolerance', A.mixer, mix_args(tone_wav('three.wav', 2400, 40), at('r_beyond_tolerance'),
                                              '--tolerance', '1e-4'), None, 1,
         r'sample at clock 2400 is .*more than 0.0001 apart'),
        ('status', A.mixer, mix_args(tone, at('r_status')), set_status, 1,
         r'first difference: status 1: ST_\w+ for pin 9 "Output" at clock 0, the reference has ST_STREAMING'),
        ('sleep', A.mixer, mix_args(tone, at('r_sleep')), set_sleep, 1,
         r'first difference: sleep span 1: clocks \d+ to \d+, the reference has clocks \d+ to \d+ \(block size 1024\)'),
        ('midi_same', A.chanmap, map_args + ['--expect', at('r_midi_same')], None, 0,
         r'as the reference \S+ \(0 output streams bit for bit, 8 MIDI messages'),
        ('midi_changed', A.chanmap, map_args[:3] + ['Channel 2 to=6'] + map_args[4:] + ['--expect', at('r_midi_changed'),
                                                                                  '--expect-plot', at('midi.svg')],
         None, 1, r'first difference: MIDI message 3: pin 17 "MIDI Out" at clock 6000: 0x643D95, '
                  r'the reference has pin 17 "MIDI Out" at clock 6000: 0x643D94\n  both drawn in \S+midi.svg'),
    ]
    for name, plugin, args, change, status, want in cases:
        ref = args[args.index('--expect') + 1]
        made = [a if a != 'Channel 2 to=6' else 'Channel 2 to=5' for a in args]
        for option in ('--tolerance', '--block'):  # the reference: bit for bit, at block size 1024
            if option in made:
                del made[made.index(option):made.index(option) + 2]
        if name in ('one_sample', 'tolerated', 'beyond_tolerance'):
            made[1] = 'Input 1=' + tone
        code, out = render(plugin, *made, '--refresh-expected', '--block', '1024')
        if code != 0 or 'compare: wrote the reference' not in out:
            failures.append(f'{name}: the reference was not written ({code}): {out}')
            continue
        if change:
            edit(ref, change)
        code, out = render(plugin, *args)
        if code != status or not re.search(want, out):
            failures.append(f'{name}: status {code} (wanted {status}), output does not match {want!r}:\n{out}')
    # The mismatch is drawn: both sides as rows of their own.
    with open(at('r_one_sample.svg')) as f:
        svg = f.read()
    for row in ('Output (reference)', 'Output (this render)'):
        if row not in svg:
            failures.append(f'the mismatch picture has no row {row!r}')
    # A refresh at another block size keeps the first one's sleep spans.
    code, out = render(A.mixer, *mix_args(tone, at('r_same'), '--block', '64', '--refresh-expected'))
    with open(at('r_same/expected.json')) as f:
        sleeps = sorted(json.load(f)['sleep'])
    if sleeps != ['1024', '64']:
        failures.append(f'a refresh at block size 64 left the sleep spans of {sleeps}')
    # No reference, and one that is no reference.
    code, out = render(A.mixer, *mix_args(tone, at('r_none')))
    if code != 3 or 'no reference in' not in out or '--refresh-expected writes it' not in out:
        failures.append(f'without a reference: status {code}: {out}')
    os.makedirs(at('r_bad'))
    with open(at('r_bad/expected.json'), 'w') as f:
        f.write('{"streams": 3}')
    code, out = render(A.mixer, *mix_args(tone, at('r_bad')))
    if code != 5 or 'not a reference of modhost render' not in out:
        failures.append(f'a reference that is none: status {code}: {out}')


def wine_cases():
    """The DLLs held to the references the .so files made, at the block size of the reference
    and at others."""
    tone = tone_wav('tone.wav')
    song = song_mid('song.mid')
    plugins = [('mixer', A.linux_mixer, A.mixer, mix_args(tone, at('r_mixer'))),
               ('chanmap', A.linux_chanmap, A.chanmap,
                ['--midi-in', 'MIDI In=' + song, '--set', 'Channel 2 to=5', '--length', '0.5', '--expect', at('r_chanmap')])]
    for name, so, dll, args in plugins:
        code, out = render(so, *args, '--refresh-expected', modhost=A.linux_modhost, wine=False)
        if code != 0:
            failures.append(f'{name}: the Linux reference was not written: {out}')
            continue
        for block in ('1024', '64', '1'):
            code, out = render(dll, *args, '--block', block)
            if code != 0 or 'compare: as the reference' not in out:
                failures.append(f'{name}.dll at block size {block}: status {code}:\n{out}')


if A.wine:
    wine_cases()
else:
    linux_cases()
for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)

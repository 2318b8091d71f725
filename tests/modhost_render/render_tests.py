"""modhost render end to end, on small fixtures made with sox and mido, checked against an
independent computation of the same thing (numpy for the mix, mido for the MIDI files,
xml.etree for the picture). Usage:
  render_tests.py GROUP --modhost M --mixer MIXER.so --chanmap CHANMAP.so --crash CRASH.so
                  --ends ENDS.so --overflow OVERFLOW.so --values VALUES.so --merger MERGER.so --unwritten UNWRITTEN.so --elf64 LIB
                  --scratch DIR
GROUP: mix, errors, midi, roll, plot, demo, settings or endings. --crash names a plug-in that
crashes during the render, --ends one that ends its process in the way ENDS_MID_RENDER names, --overflow one that
overflows its stack,
--values one whose output echoes its float, integer and boolean pins, --merger one that sends
every message of its two MIDI inputs, --unwritten one that leaves half of each output span
unwritten."""
import argparse
import json
import math
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
from fractions import Fraction

import mido
import numpy as np

p = argparse.ArgumentParser()
p.add_argument('group')
p.add_argument('--modhost', required=True)
p.add_argument('--mixer', required=True)
p.add_argument('--chanmap', required=True)
p.add_argument('--crash', required=True)
p.add_argument('--ends', required=True)
p.add_argument('--overflow', required=True)
p.add_argument('--values', required=True)
p.add_argument('--merger', required=True)
p.add_argument('--voice', required=True)
p.add_argument('--unwritten', required=True)
p.add_argument('--elf64', required=True)
p.add_argument('--scratch', required=True)
A = p.parse_args()

RATE = 48000
failures = []
shutil.rmtree(A.scratch, ignore_errors=True)
FIX = os.path.join(A.scratch, 'fixtures')
os.makedirs(FIX)


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def path(name):
    return os.path.join(FIX, name)


def sox(*args):
    subprocess.run(['sox', '-R', '-D', *args], check=True, capture_output=True)


def read(name, channel=None):
    """An audio file's samples as float32, not through libsndfile: WAV by our own reader
    below, other files (PCM only: sox reads float through 32-bit integers) through sox."""
    if name.endswith('.wav'):
        data = read_wav(name)
    else:
        info = subprocess.run(['soxi', '-c', name], capture_output=True, text=True, check=True)
        raw = subprocess.run(['sox', '-D', name, '-t', 'f32', '-'], capture_output=True, check=True).stdout
        data = np.frombuffer(raw, dtype='<f4').reshape(-1, int(info.stdout))
    return data[:, (channel or 1) - 1].copy()


def read_wav(name):
    """A WAV file of float32 or 16/24-bit PCM samples: frames x channels, as float32."""
    with open(name, 'rb') as f:
        b = f.read()
    assert b[:4] == b'RIFF' and b[8:12] == b'WAVE', name
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(b):
        cid, size = b[pos:pos + 4], int.from_bytes(b[pos + 4:pos + 8], 'little')
        body = b[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            tag, channels = int.from_bytes(body[0:2], 'little'), int.from_bytes(body[2:4], 'little')
            bits = int.from_bytes(body[14:16], 'little')
            if tag == 0xFFFE:
                tag = int.from_bytes(body[24:26], 'little')
            fmt = (tag, channels, bits)
        elif cid == b'data':
            data = body
        pos += 8 + size + (size & 1)
    tag, channels, bits = fmt
    if tag == 3 and bits == 32:
        x = np.frombuffer(data, '<f4')
    elif tag == 1 and bits == 16:
        x = np.frombuffer(data, '<i2').astype(np.float32) / np.float32(32768)
    elif tag == 1 and bits == 24:
        u = np.frombuffer(data, np.uint8).reshape(-1, 3).astype(np.int32)
        v = (u[:, 0] | (u[:, 1] << 8) | (u[:, 2] << 16))
        x = (np.where(v >= 1 << 23, v - (1 << 24), v)).astype(np.float32) / np.float32(1 << 23)
    else:
        raise ValueError(f'{name}: WAV format {fmt}')
    return x.reshape(-1, channels)


def render(*args, plugin=None):
    """A render's status, output and errors; a render that does not end in 5 minutes fails as
    one that hangs (status None)."""
    try:
        r = subprocess.run([A.modhost, 'render', plugin or A.mixer, *args], capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired:
        return None, '', 'the render hangs'
    return r.returncode, r.stdout, r.stderr


def peak_memory(*args, plugin=None):
    """A render's status and its peak resident memory in MiB, measured in a process of its own."""
    probe = ('import resource, subprocess, sys\n'
             'code = subprocess.run(sys.argv[1:], capture_output=True).returncode\n'
             'print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)')
    r = subprocess.run([sys.executable, '-c', probe, A.modhost, 'render', plugin or A.mixer, *args],
                       capture_output=True, text=True, check=True)
    code, mib = r.stdout.split()
    return int(code), int(mib)


def wav_header(channels, rate, frames):
    """A 16-bit PCM WAV file of silence with these header values."""
    data = bytes(2 * channels * frames)
    fmt = struct.pack('<HHIIHH', 1, channels, rate, (2 * channels * rate) & 0xFFFFFFFF, 2 * channels, 16)
    body = b'WAVEfmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    return b'RIFF' + struct.pack('<I', len(body)) + body


def pad(x, n):
    return np.concatenate([x, np.zeros(max(0, n - len(x)), np.float32)])[:n]


def steps(n, default, changes):
    """A constant signal of n samples in sample values, from volts: (seconds, volts) changes."""
    v = np.full(n, default / 10.0, np.float64)
    for t, volts in sorted(changes):
        v[int(math.floor(t * RATE + 0.5)):] = np.float32(volts / 10.0)
    return v.astype(np.float32).astype(np.float64)


def mix(inputs, volumes, main, linear):
    """The mixer's formula in double precision, terms added in channel order, one rounding."""
    total = np.zeros(len(main), np.float64)
    for i, v in zip(inputs, volumes):
        i = i.astype(np.float64)
        total = total + ((v * i) if linear else (v * v * i))
    return (total * (main if linear else main * main)).astype(np.float32)


def first_difference(a, b):
    if len(a) != len(b):
        return f'lengths {len(a)} and {len(b)}'
    bad = np.nonzero(a.view(np.uint32) != b.view(np.uint32))[0]
    return None if len(bad) == 0 else f'{len(bad)} samples differ, first at {bad[0]}: {a[bad[0]]!r} vs {b[bad[0]]!r}'


def make_audio():
    sox('-n', '-r', '48000', '-c', '1', '-e', 'float', '-b', '32', path('a.wav'), 'synth', '1.5', 'sine', '220', 'gain', '-3')
    sox('-n', '-r', '48000', '-c', '1', '-b', '16', path('b.wav'), 'synth', '0.7', 'noise', 'gain', '-8')
    sox('-n', '-r', '48000', '-c', '1', '-b', '16', path('c.aiff'), 'synth', '1.0', 'square', '110', 'gain', '-10')
    sox('-n', '-r', '48000', '-c', '1', '-b', '24', path('d.flac'), 'synth', '2.0', 'sawtooth', '55', 'gain', '-6')
    sox('-n', '-r', '48000', '-c', '2', '-e', 'float', '-b', '32', path('stereo.wav'), 'synth', '0.5', 'sine', '300', 'sine', '450')
    sox('-n', '-r', '44100', '-c', '1', '-e', 'float', '-b', '32', path('r44.wav'), 'synth', '0.2', 'sine', '300')
    sox('-n', '-r', '48000', '-c', '1', '-e', 'float', '-b', '32', path('short.wav'), 'synth', '0.3', 'sine', '500', 'gain', '-2')
    sox('-n', '-r', '48000', '-c', '1', '-e', 'float', '-b', '32', path('loud.wav'), 'synth', '0.2', 'sine', '100', 'gain', '-1')


def make_midi():
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    f.tracks.append(mido.MidiTrack([mido.MetaMessage('set_tempo', tempo=500000, time=0),
                                    mido.MetaMessage('set_tempo', tempo=300000, time=192),
                                    mido.MetaMessage('marker', text='faster', time=0),
                                    mido.MetaMessage('set_tempo', tempo=750000, time=150)]))
    t = mido.MidiTrack()
    for i in range(48):
        t.append(mido.Message('note_on', channel=i % 4, note=50 + i, velocity=90, time=0 if i == 0 else 5))
        t.append(mido.Message('note_off', channel=i % 4, note=50 + i, velocity=0, time=7))
    t.append(mido.Message('sysex', data=[0x41, 0x10, 0x42], time=3))
    t.append(mido.Message('control_change', channel=15, control=64, value=127, time=2))
    f.tracks.append(t)
    f.save(path('in.mid'))
    return f


def outdir(name):
    d = os.path.join(A.scratch, name)
    os.makedirs(d, exist_ok=True)
    return d


# ---- mix: the render against numpy, sample by sample -----------------------------------------

def group_mix():
    make_audio()
    a, b, c, d = read(path('a.wav')), read(path('b.wav')), read(path('c.aiff')), read(path('d.flac'))
    o = outdir('mix')
    cases = [
        # name, args, inputs, volumes (default volts, changes), main (default, changes), linear
        ('exponential, four formats, a main volume change',
         ['--in', 'Input 1=' + path('a.wav'), '--in', 'Input 2=' + path('b.wav'),
          '--in', 'Input 3=' + path('c.aiff'), '--in', 'Input 4=' + path('d.flac'),
          # a pin name also as info shows it, in its double quotes
          '--set', '"Volume 1"=10', '--set', 'Volume 2=7', '--set', 'Volume 3=5', '--set', 'Volume 4=12',
          '--set', 'Main Vol.=8', '--set', 'Main Vol.=4@1.25'],
         [a, b, c, d], [(10, []), (7, []), (5, []), (12, [])], (8, [(1.25, 4)]), False),
        ('linear, volumes that change, a channel of a stereo file, odd block size',
         ['--in', 'Input 1=' + path('d.flac'), '--in', 'Input 3=' + path('stereo.wav') + ':2',
          '--set', 'Volume 1=3', '--set', 'Volume 1=-5@0.25', '--set', 'Volume 1=6.5@1.5',
          '--set', 'Volume 3=10', '--set', 'Response=Linear', '--set', 'Main Vol.=9.5', '--block', '100'],
         [d, np.zeros(0, np.float32), read(path('stereo.wav'), 2), np.zeros(0, np.float32)],
         [(0, [(0, 3), (0.25, -5), (1.5, 6.5)]), (0, []), (10, []), (0, [])], (9.5, []), True),
    ]
    for name, args, inputs, volumes, main, linear in cases:
        out = os.path.join(o, 'out.wav')
        status, stdout, stderr = render(*args, '--out', 'Output=' + out, '--quiet')
        if not check(status == 0 and stderr == '' and stdout == '', f'{name}: status {status}, {stderr!r} {stdout!r}'):
            continue
        n = max(len(x) for x in inputs)
        got = read(out)
        want = mix([pad(x, n) for x in inputs], [steps(n, dv, ch) for dv, ch in volumes], steps(n, *main), linear)
        diff = first_difference(got, want)
        check(diff is None, f'{name}: {diff}')

    # PCM clips, and says how many samples it clipped.
    float_out, pcm_out = os.path.join(o, 'loud.wav'), os.path.join(o, 'loud16.wav')
    base = ['--in', 'Input 1=' + path('loud.wav'), '--set', 'Volume 1=12']
    s1, _, _ = render(*base, '--out', 'Output=' + float_out, '--quiet')
    s2, stdout, stderr = render(*base, '--out', 'Output=' + pcm_out, '--format', 'pcm16')
    loud = read(float_out)
    clipped = int(np.sum(np.abs(loud) > 1.0))
    check(s1 == 0 and s2 == 0 and clipped > 0, f'clipping: statuses {s1} {s2}, {clipped} loud samples')
    check(f'{clipped} samples clipped' in stderr, f'clipping: stderr says {stderr!r}, want {clipped}')
    pcm = read(pcm_out)
    check(pcm.max() == np.float32(32767 / 32768) and pcm.min() == -1.0, f'clipping: pcm16 range {pcm.min()} {pcm.max()}')
    check(subprocess.run(['soxi', '-b', pcm_out], capture_output=True, text=True).stdout.strip() == '16', 'pcm16: not 16 bits')

    # Breaches of the contract are warnings (not with --quiet); the unwritten half of each
    # span stays NaN in the file and out of its levels.
    nan_out = os.path.join(o, 'nan.wav')
    code, stdout, stderr = render('--length', '0.01', '--out', 'Out=' + nan_out, plugin=A.unwritten)
    x = read(nan_out)
    check(code == 0 and 'warning: clock 0: output span left unwritten' in stderr and
          '240 samples are NaN or infinite' in stderr and int(np.isnan(x).sum()) == 240,
          f'breaches: {code} {stderr!r}, {int(np.isnan(x).sum())} NaN')
    code, stdout, stderr = render('--length', '0.01', '--out', 'Out=' + nan_out, '--quiet', plugin=A.unwritten)
    check(code == 0 and stdout == '' and stderr == '', f'breaches with --quiet: {code} {stderr!r}')

    # The summary reports each output's length, peak and RMS.
    _, stdout, _ = render('--in', 'Input 1=' + path('a.wav'), '--set', 'Volume 1=10', '--out', 'Output=' + float_out)
    x = read(float_out).astype(np.float64)
    m = re.search(r'-> .*: ([0-9.]+) s, peak ([0-9.]+) .*RMS ([0-9.]+)', stdout)
    check(m and float(m.group(1)) == 1.5 and abs(float(m.group(2)) - np.abs(x).max()) < 1e-4 and
          abs(float(m.group(3)) - math.sqrt(np.mean(x * x))) < 1e-4, f'summary: {stdout!r}')

    # --set and --length times are rounded exactly, halves upwards: 0.575 s at 44100 Hz is
    # 25357.5 samples (in binary a hair below), so the step lands on sample 25358; 0.6 s of
    # render are 26460 samples.
    for when, first in (('0.575', 25358), ('5.749999e-1', 25357)):
        code, _, stderr = render('--rate', '44100', '--length', '0.6', '--set', 'Input 1=5', '--set', 'Volume 1=10',
                                 '--set', 'Main Vol.=10', '--set', 'Main Vol.=5@' + when, '--out', 'Output=' + float_out,
                                 '--quiet')
        x = read(float_out)
        changed = np.nonzero(x != x[0])[0]
        check(code == 0 and len(x) == 26460 and len(changed) > 0 and changed[0] == first,
              f'step at {when} s: status {code} {stderr!r}, {len(x)} samples, first change at {changed[:1]}')


# ---- errors: one line, a documented status, no output left behind ----------------------------

def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def signal_mid_render(sig, folder, out):
    """A long render (at most 2 GB of PCM) into `out`, in `folder`, sent `sig` as soon as its
    temporary file exists: the process and what it wrote on stderr."""
    proc = subprocess.Popen([A.modhost, 'render', A.mixer, '--set', 'Input 1=5', '--set', 'Volume 1=10',
                             '--length', '20000', '--format', 'pcm16', '--out', 'Output=' + out],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, preexec_fn=no_core)
    deadline = time.monotonic() + 10
    while proc.poll() is None and not [f for f in os.listdir(folder) if f.startswith('.out.wav.')] \
            and time.monotonic() < deadline:
        time.sleep(0.001)
    proc.send_signal(sig)
    try:
        _, stderr = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, stderr = proc.communicate()
    return proc, stderr


def group_errors():
    make_audio()
    make_midi()
    o = outdir('errors')
    out = os.path.join(o, 'out.wav')
    with open(path('garbage.wav'), 'wb') as f:
        f.write(b'RIFF\x10\x00\x00\x00WAVEjunkjunkjunk')
    with open(path('a.wav'), 'rb') as f:
        wav = f.read()
    with open(path('truncated.wav'), 'wb') as f:
        f.write(wav[:len(wav) // 2])
    with open(path('in.mid'), 'rb') as f:
        mid = f.read()
    with open(path('truncated.mid'), 'wb') as f:
        f.write(mid[:len(mid) - 30])
    with open(path('garbage.mid'), 'wb') as f:
        f.write(b'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x04\x00\x3c\x40\x00')
    with open(path('text.so'), 'w') as f:
        f.write('not a library\n')
    for ext in ('aiff', 'au', 'w64'):  # libsndfile takes what is there of these without an error
        sox('-n', '-r', '48000', '-c', '1', '-b', '16', path('whole.' + ext), 'synth', '1.0', 'sine', '300')
        with open(path('whole.' + ext), 'rb') as f:
            whole = f.read()
        with open(path('truncated.' + ext), 'wb') as f:
            f.write(whole[:len(whole) // 2])
    # A FLAC file cut in half: its header's sample count is found wanting only as the render
    # reads past what is there.
    sox('-n', '-r', '48000', '-c', '1', '-b', '16', path('whole.flac'), 'synth', '1.0', 'sine', '300')
    with open(path('whole.flac'), 'rb') as f:
        whole = f.read()
    with open(path('cut.flac'), 'wb') as f:
        f.write(whole[:len(whole) // 2])
    with open(path('fast.wav'), 'wb') as f:
        f.write(wav_header(1, 2147483647, 1000))
    # A valid file of one more event than a MIDI input may hold: program changes in running
    # status, two bytes each.
    events = 1 << 22
    body = b'\x00\xc0\x00' + b'\x00\x00' * events + b'\x00\xff\x2f\x00'
    with open(path('many.mid'), 'wb') as f:
        f.write(b'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk' + struct.pack('>I', len(body)) + body)
    # A file that opens but cannot be read: one without read permission, or (for root, who
    # reads anything) the process's own memory, whose first page is not mapped.
    unreadable = path('unreadable.mid')
    if os.geteuid() == 0:
        unreadable = '/proc/self/mem'
    else:
        shutil.copy(path('in.mid'), unreadable)
        os.chmod(unreadable, 0)
    shutil.copy(path('a.wav'), os.path.join(o, 'keep.wav'))
    keep = os.path.join(o, 'keep.wav')
    ch = A.chanmap
    a = 'Input 1=' + path('a.wav')
    cases = [
        # name, plugin, args, status, text in the error line
        ('missing input', None, ['--in', 'Input 1=' + path('nothing.wav')], 3, 'nothing.wav'),
        ('missing MIDI file', ch, ['--midi-in', 'MIDI In=' + path('nothing.mid')], 3, 'nothing.mid'),
        ('missing plug-in', path('nothing.so'), ['--in', a], 3, 'nothing.so'),
        ('not a library', path('text.so'), ['--in', a], 4, 'text.so'),
        ('wrong architecture', A.elf64, ['--in', a], 4, '64'),
        ('unknown pin', None, ['--in', 'Input 9=' + path('a.wav')], 2, 'no pin named "Input 9"'),
        ('no pin given', None, ['--set', '10'], 2, 'PIN='),
        ('list pin as audio input', None, ['--in', 'Response=' + path('a.wav')], 2, 'is a list input'),
        ('output pin set', None, ['--in', a, '--set', 'Output=1'], 2, 'is an audio output'),
        ('input pin as output', None, ['--in', a, '--out', 'Input 2=' + out], 2, 'not an audio output'),
        ('audio pin as MIDI input', None, ['--midi-in', 'Input 1=' + path('in.mid')], 2, 'not a MIDI input'),
        ('MIDI pin as audio output', ch, ['--midi-in', 'MIDI In=' + path('in.mid'), '--out', 'MIDI Out=' + out], 2,
         'is a MIDI output'),
        ('bad volts', None, ['--in', a, '--set', 'Main Vol.=loud'], 2, '"loud" is not a number'),
        ('bad label', None, ['--in', a, '--set', 'Response=Cubic'], 2, 'Exponential=0'),
        ('value not in the list', ch, ['--midi-in', 'MIDI In=' + path('in.mid'), '--set', 'Channel 1 to=17'], 2,
         'neither a label nor a value'),
        ('bad time', None, ['--in', a, '--set', 'Main Vol.=5@soon'], 2, 'not a time'),
        ('negative time', None, ['--in', a, '--set', 'Main Vol.=5@-1'], 2, 'not a time'),
        ('time not a number', None, ['--in', a, '--set', 'Main Vol.=5@nan'], 2, 'not a time'),
        ('time past the clock', None, ['--in', a, '--set', 'Main Vol.=0@1e15'], 2, 'past the host\'s 32-bit sample clock'),
        ('time just past the clock', None, ['--in', a, '--set', 'Main Vol.=0@89478.4854'], 2, 'past the host'),
        ('time past the render\'s end', None, ['--in', a, '--length', '0.5', '--set', 'Main Vol.=0@0.75'], 2,
         'at or past the render\'s end (0.500 s)'),
        ('time at the render\'s end', None, ['--in', a, '--length', '0.5', '--set', 'Main Vol.=0@0.5'], 2,
         'at or past the render\'s end'),
        ('ramp after the render\'s end', None, ['--in', a, '--length', '0.5', '--set', 'Volume 1=0..10@0.6..1'], 2,
         'at or past the render\'s end'),
        ('length not a number', None, ['--in', a, '--length', 'nan'], 2, 'not a time'),
        ('length too long', None, ['--in', a, '--length', '1e8'], 2, 'not a time'),
        ('set on a file input', None, ['--in', a, '--set', 'Input 1=3'], 2, 'already plays a file'),
        ('pin connected twice', None, ['--in', a, '--in', a], 2, 'connected twice'),
        ('stereo without a channel', None, ['--in', 'Input 1=' + path('stereo.wav')], 5, 'has 2 channels'),
        ('channel out of range', None, ['--in', 'Input 1=' + path('stereo.wav') + ':3'], 5, 'no channel 3'),
        ('malformed WAV', None, ['--in', 'Input 1=' + path('garbage.wav')], 5, 'garbage.wav'),
        ('truncated WAV', None, ['--in', 'Input 1=' + path('truncated.wav')], 5, 'truncated'),
        ('truncated AIFF', None, ['--in', 'Input 1=' + path('truncated.aiff')], 5, 'truncated'),
        ('truncated AU', None, ['--in', 'Input 1=' + path('truncated.au')], 5, 'truncated'),
        ('truncated W64', None, ['--in', 'Input 1=' + path('truncated.w64')], 5, 'truncated'),
        ('FLAC cut short', None, ['--in', 'Input 1=' + path('cut.flac')], 5,
         'cut.flac ended before the 48000 samples its header promised'),
        ('rate past the bound', None, ['--in', 'Input 1=' + path('fast.wav')], 5, 'sample rate of 2147483647 Hz'),
        ('truncated MIDI file', ch, ['--midi-in', 'MIDI In=' + path('truncated.mid')], 5, 'truncated'),
        ('malformed MIDI file', ch, ['--midi-in', 'MIDI In=' + path('garbage.mid')], 5, 'running status'),
        ('WAV as MIDI file', ch, ['--midi-in', 'MIDI In=' + path('a.wav')], 5, 'not a MIDI file'),
        ('endless MIDI input', ch, ['--midi-in', 'MIDI In=/dev/zero'], 5, 'not a MIDI file'),
        ('MIDI file of too many events', ch, ['--midi-in', 'MIDI In=' + path('many.mid')], 5,
         f'more than {events} events'),
        ('unreadable MIDI file', ch, ['--midi-in', 'MIDI In=' + unreadable], 3, 'cannot read'),
        ('rates differ', None, ['--in', a, '--in', 'Input 2=' + path('r44.wav')], 5, '44100 Hz'),
        ('rate option differs', None, ['--in', a, '--rate', '44100'], 5, '48000 Hz'),
        ('output is an input', None, ['--in', 'Input 1=' + keep, '--out', 'Output=' + keep], 2, 'also an input'),
        ('output is the plug-in', None, ['--in', a, '--out', 'Output=' + A.mixer], 2, 'also an input'),
        ('output named twice', None, ['--in', a, '--out', 'Output=' + out, '--plot', out], 2, 'named twice'),
        ('output folder missing', None, ['--in', a, '--out', 'Output=' + os.path.join(o, 'none', 'x.wav')], 7, 'none'),
        ('float into FLAC', None, ['--in', a, '--out', 'Output=' + os.path.join(o, 'x.flac')], 2, 'pcm16'),
        ('unknown extension', None, ['--in', a, '--out', 'Output=' + os.path.join(o, 'x.mp9')], 2, 'extension'),
        ('no length', None, ['--set', 'Main Vol.=3'], 2, '--length'),
        ('bad format', None, ['--in', a, '--format', 'pcm8'], 2, 'format'),
        # ramps, and value pins
        ('ramp on a list pin', None, ['--in', a, '--set', 'Response=0..1@0..1'], 2, 'takes steps only'),
        ('ramp on a float pin', A.values, ['--length', '0.1', '--set', 'Real=0..1@0..1'], 2, 'takes steps only'),
        ('ramp without its span', None, ['--in', a, '--set', 'Volume 1=0..10@1'], 2, 'PIN=FROM..TO@START..END'),
        ('span without a ramp', None, ['--in', a, '--set', 'Volume 1=5@0..1'], 2, 'a span of time is for a ramp'),
        ('ramp that ends at its start', None, ['--in', a, '--set', 'Volume 1=0..10@1..1'], 2, 'ends at or before'),
        ('step inside a ramp', None, ['--in', a, '--set', 'Volume 1=0..10@0.5..1', '--set', 'Volume 1=3@0.75'], 2,
         'during its ramp'),
        ('ramp to no number', None, ['--in', a, '--set', 'Volume 1=0..loud@0..1'], 2, '"loud" is not a number of volts'),
        ('fraction for an integer pin', A.values, ['--length', '0.1', '--set', 'Integer=2.5'], 2, 'not a 32-bit integer'),
        ('no boolean', A.values, ['--length', '0.1', '--set', 'Flag=maybe'], 2, 'not a boolean'),
        ('unknown plot scale', None, ['--in', a, '--plot-scale', 'both'], 2, 'plot-scale'),
        ('plot scale without a picture', None, ['--in', a, '--out', 'Output=' + out, '--plot-scale', 'each'], 2,
         'requires --plot'),
        ('plug-in crashes', A.crash, ['--length', '1', '--out', 'Out=' + out, '--plot', os.path.join(o, 'p.svg')], 6,
         'did not finish the render: signal SIGSEGV'),
        ('plug-in overflows its stack', A.overflow, ['--length', '1', '--out', 'Out=' + out], 6,
         'did not finish the render: signal SIGSEGV'),
    ]
    before = os.stat(keep)
    for name, plugin, args, status, text in cases:
        extra = []
        if not any(x in ('--out', '--plot') for x in args):  # outputs that must not appear
            extra = ['--plot', os.path.join(o, 'always.svg')]
            if plugin is None:
                extra += ['--out', 'Output=' + os.path.join(o, 'always.wav')]
            elif plugin == ch:
                extra += ['--midi-out', 'MIDI Out=' + os.path.join(o, 'always.mid')]
        code, stdout, stderr = render(*args, *extra, plugin=plugin)
        lines = stderr.splitlines()
        check(code == status, f'{name}: status {code}, want {status} ({stderr.strip()!r})')
        check(len(lines) == 1 and lines[0].startswith('modhost: ') and text in lines[0],
              f'{name}: stderr {stderr!r}, want one line with {text!r}')
        left = sorted(set(os.listdir(o)) - {'keep.wav'})
        check(left == [], f'{name}: left behind {left}')
        for f in left:
            os.remove(os.path.join(o, f))
    after = os.stat(keep)
    check((before.st_ino, before.st_size, before.st_mtime) == (after.st_ino, after.st_size, after.st_mtime),
          'an input named as output was touched')

    # A header does not decide what a render costs: 1024 channels declared by 64 KiB of file
    # (a read chunk of every channel was 268 MB), and a device that never ends.
    with open(path('wide.wav'), 'wb') as f:
        f.write(wav_header(1024, 48000, 32))
    for name, plugin, args, status in (('1024 channels', None, ['--in', 'Input 1=' + path('wide.wav') + ':3'], 0),
                                       ('/dev/zero', ch, ['--midi-in', 'MIDI In=/dev/zero'], 5)):
        code, mib = peak_memory(*args, '--length', '0.1', '--quiet', plugin=plugin)
        check(code == status and mib < 150, f'{name}: status {code}, peak {mib} MiB')

    # An output that is a link: the file it names is replaced (its temporary file beside it, on
    # its own file system: /dev/shm where there is one), the link stays. Names of up to 255
    # bytes work, though the temporary name is longer.
    elsewhere = tempfile.mkdtemp(dir='/dev/shm' if os.path.isdir('/dev/shm') else None)
    try:
        link = os.path.join(o, 'link.wav')
        # an absolute link to a file that exists, a relative one to a file that does not yet
        shutil.copy(path('a.wav'), os.path.join(elsewhere, 'old.wav'))
        for to in (os.path.join(elsewhere, 'old.wav'), os.path.relpath(os.path.join(elsewhere, 'new.wav'), o)):
            os.symlink(to, link)
            code, _, stderr = render('--length', '0.01', '--set', 'Input 1=5', '--out', 'Output=' + link, '--quiet')
            real = os.path.join(o, to)
            check(code == 0 and os.path.islink(link) and os.readlink(link) == to and len(read(real)) == 480,
                  f'output through a link to {to}: status {code} {stderr!r}')
            os.remove(link)
        check(sorted(os.listdir(elsewhere)) == ['new.wav', 'old.wav'], f'beside the links\' files: {os.listdir(elsewhere)}')
    finally:
        shutil.rmtree(elsewhere)
    for n in (246, 250, 255):
        name = ('x' * (n - 4) + '.wav')
        code, _, stderr = render('--length', '0.01', '--set', 'Input 1=5', '--out', 'Output=' + os.path.join(o, name), '--quiet')
        check(code == 0 and sorted(set(os.listdir(o)) - {'keep.wav'}) == [name], f'a name of {n} bytes: {code} {stderr!r}')
        for f in set(os.listdir(o)) - {'keep.wav'}:
            os.remove(os.path.join(o, f))

    # Ctrl-C or SIGTERM while the output is being written: status 130, one line, no file left.
    for sig in (signal.SIGINT, signal.SIGTERM):
        proc, stderr = signal_mid_render(sig, o, out)
        check(proc.returncode == 130 and stderr == 'modhost: interrupted; no output written\n',
              f'{sig.name}: status {proc.returncode}, stderr {stderr!r}')
        left = sorted(set(os.listdir(o)) - {'keep.wav'})
        check(left == [], f'{sig.name}: left behind {left}')
        for f in left:
            os.remove(os.path.join(o, f))


# ---- MIDI: chanmap over a MIDI file, against mido ----------------------------------------------

def abs_events(f):
    """Per event of a file: (absolute tick, kind, bytes), tracks merged and stably sorted."""
    out = []
    for t in f.tracks:
        tick = 0
        for m in t:
            tick += m.time
            if m.type == 'end_of_track':
                continue
            out.append((tick, 'meta' if m.is_meta else 'sysex' if m.type == 'sysex' else 'msg', tuple(m.bytes())))
    return sorted(out, key=lambda e: e[0])


def exact_clocks(f, rate=RATE):
    """(clock, bytes) of every event but tempo and End of Track: its tick's time from the file's
    tempo map in exact fractions, times the rate, rounded halves upwards."""
    tempos, events = [], []
    for t in f.tracks:
        tick = 0
        for m in t:
            tick += m.time
            if m.type == 'set_tempo':
                tempos.append((tick, m.tempo))
            elif m.type != 'end_of_track':
                events.append((tick, tuple(m.bytes())))
    tempos.sort(key=lambda x: x[0])

    def seconds(tick):
        at, tempo, s = 0, 500000, Fraction(0)
        for t, value in tempos:
            if t > tick:
                break
            s += Fraction(tempo * (t - at), 1000000 * f.ticks_per_beat)
            at, tempo = t, value
        return s + Fraction(tempo * (tick - at), 1000000 * f.ticks_per_beat)

    return [(math.floor(seconds(tick) * rate + Fraction(1, 2)), b) for tick, b in events]


def group_midi():
    src = make_midi()
    o = outdir('midi')
    out = os.path.join(o, 'out.mid')
    svg = os.path.join(o, 'midi.svg')

    def remapped(table, active=True):
        want = []
        for tick, kind, b in abs_events(src):
            if kind == 'msg' and active:
                target = table.get(b[0] & 0x0F, b[0] & 0x0F)
                if target is None:
                    continue
                b = ((b[0] & 0xF0) | target,) + b[1:]
            want.append((tick, kind, b))
        return want

    # The label "5" is channel 5 (value 4), not the value 5; OFF drops.
    cases = [
        ('remap and drop', ['--set', 'Channel 1 to=5', '--set', 'Channel 3 to=OFF'], remapped({0: 4, 2: None})),
        # "0" and "-1" are values but no labels: channel 1 and OFF.
        ('by value', ['--set', 'Channel 2 to=0', '--set', 'Channel 16 to=-1'], remapped({1: 0, 15: None})),
        ('mapping off', ['--set', 'Channel 3 to=OFF', '--set', 'Mapping Active=OFF'], remapped({}, active=False)),
    ]
    for name, args, want in cases:
        code, stdout, stderr = render('--midi-in', 'MIDI In=' + path('in.mid'), '--midi-out', 'MIDI Out=' + out,
                                      '--plot', svg, *args, plugin=A.chanmap)
        if not check(code == 0 and stderr == '', f'{name}: status {code} {stderr!r}'):
            continue
        g = mido.MidiFile(out)
        check(g.ticks_per_beat == src.ticks_per_beat, f'{name}: division {g.ticks_per_beat}')
        got = abs_events(g)
        # Messages come back at their own tick; meta and sysex events are copied.
        check(sorted(got) == sorted(want), f'{name}: {len(got)} events, want {len(want)}; first differences '
                                           f'{sorted(set(got) ^ set(want))[:4]}')
        sent = sum(1 for e in want if e[1] == 'msg')
        check(f'{sent} messages,' in stdout and '97 messages sent' in stdout, f'{name}: summary {stdout!r}')

    # Every input message reaches the module at round(seconds * rate), halves up: the clocks
    # of the plot's notes and marks against mido's own seconds.
    seconds, clocks = 0.0, []
    for m in src:
        seconds += m.time
        if not m.is_meta and m.type != 'sysex':
            clocks.append(int(math.floor(seconds * RATE + 0.5)))
    roll = piano_roll(svg)['MIDI In']
    ticks = [n[3] for notes in roll['notes'].values() for n in notes] + \
            [n[4] for notes in roll['notes'].values() for n in notes if not n[5]] + \
            [m[1] for marks in roll['marks'].values() for m in marks for _ in range(m[2])]
    check(sorted(ticks) == sorted(clocks), f'MIDI clocks: {sorted(ticks)[:6]} vs {sorted(clocks)[:6]}')

    # A mapping changed half-way applies from its clock on.
    code, _, _ = render('--midi-in', 'MIDI In=' + path('in.mid'), '--midi-out', 'MIDI Out=' + out,
                        '--set', 'Channel 1 to=9@0.5', plugin=A.chanmap)
    tempo = mido.MidiFile(path('in.mid'))
    got = [m for m in mido.MidiFile(out) if not m.is_meta and m.type != 'sysex']
    want, t = [], 0.0
    for m in tempo:
        t += m.time
        if not m.is_meta and m.type != 'sysex':
            want.append(8 if m.channel == 0 and t >= 0.5 else m.channel)
    check(code == 0 and [m.channel for m in got] == want, 'mapping changed at 0.5 s')

    # Without a MIDI file: --json gives every message sent with its clock and word, and the
    # notes left sounding (the file's own, as chanmap passes them all).
    code, stdout, _ = render('--midi-in', 'MIDI In=' + path('in.mid'), '--json', plugin=A.chanmap)
    j = json.loads(stdout) if code == 0 else {'midi_sent': []}
    sent = j['midi_sent'][0] if j['midi_sent'] else {'pin': None, 'sent': 0, 'messages': [], 'sounding': [],
                                                      'still_sounding': 0}
    want = [(c, b) for c, b in exact_clocks(src) if b[0] < 0xF0 or b[0] not in (0xF0, 0xFF)]
    words = [(c, b[0] | (b[1] if len(b) > 1 else 0) << 8 | (b[2] if len(b) > 2 else 0) << 16) for c, b in want]
    check(sent['pin'] == 'MIDI Out' and sent['sent'] == len(words) and
          sorted((m['clock'], m['word']) for m in sent['messages']) == sorted(words),
          f'midi_sent: {len(sent["messages"])} messages, want {len(words)}: {sent["messages"][:3]} vs {words[:3]}')
    held = {}
    for c, b in sorted(want, key=lambda x: x[0]):
        kind, key = b[0] & 0xF0, (b[0] & 0x0F, b[1] if len(b) > 1 else 0)
        if kind == 0x90 and b[2]:
            held.setdefault(key, []).append(c)
        elif kind in (0x80, 0x90) and held.get(key):
            held[key].pop(0)
        elif kind == 0xB0 and b[1] in (120, 123):
            held = {k: v for k, v in held.items() if k[0] != b[0] & 0x0F}
    check(sent['still_sounding'] == len(sent['sounding']) == sum(len(v) for v in held.values()),
          f'sounding: {sent["sounding"]} vs {held}')

    # Two inputs of different divisions and tempo maps into one output: every event at its own
    # clock, on the output's one map (one tempo event of its own).
    a = mido.MidiFile(type=1, ticks_per_beat=96)
    a.tracks.append(mido.MidiTrack([mido.MetaMessage('set_tempo', tempo=500000, time=0),
                                    mido.MetaMessage('set_tempo', tempo=300000, time=192),
                                    mido.MetaMessage('marker', text='a', time=8)]))
    a.tracks.append(mido.MidiTrack([mido.Message('note_on', channel=0, note=60 + i, velocity=99, time=37)
                                    for i in range(12)]))
    b = mido.MidiFile(type=0, ticks_per_beat=25)
    b.tracks.append(mido.MidiTrack([mido.MetaMessage('set_tempo', tempo=700000, time=0),
                                    mido.MetaMessage('text', text='b', time=13)] +
                                   [mido.Message('control_change', channel=5, control=7, value=i, time=11) for i in range(9)] +
                                   [mido.MetaMessage('set_tempo', tempo=410000, time=0),
                                    mido.Message('sysex', data=[1, 2, 3], time=7),
                                    mido.Message('note_off', channel=3, note=40, time=31)]))
    a.save(path('a.mid'))
    b.save(path('b.mid'))
    code, _, stderr = render('--midi-in', 'MIDI In A=' + path('a.mid'), '--midi-in', 'MIDI In B=' + path('b.mid'),
                             '--midi-out', 'MIDI Out=' + out, '--length', '5', plugin=A.merger)
    merged = mido.MidiFile(out)
    tempos = [m for t in merged.tracks for m in t if m.type == 'set_tempo']
    want = sorted(exact_clocks(a) + exact_clocks(b))
    got = sorted(exact_clocks(merged))
    check(code == 0 and len(tempos) == 1 and got == want,
          f'two MIDI inputs: status {code} {stderr!r}, {len(tempos)} tempo events, '
          f'differences {sorted(set(got) ^ set(want))[:4]}')

    # A gap longer than a delta time holds (2^28 ticks): a long render, and an input whose tempo
    # 0 puts every tick at clock 0 (the end of the render lies at the last tick). The output
    # reads back, in mido and in modhost.
    zero = mido.MidiFile(type=0, ticks_per_beat=96)
    zero.tracks.append(mido.MidiTrack([mido.MetaMessage('set_tempo', tempo=0, time=0),
                                       mido.Message('note_on', channel=0, note=60, velocity=99, time=10)]))
    zero.save(path('tempo0.mid'))
    for name, args in (('long render', ['--length', '6000', '--block', '1048576']),
                       ('tempo 0', ['--midi-in', 'MIDI In=' + path('tempo0.mid'), '--length', '1'])):
        code, _, stderr = render(*args, '--midi-out', 'MIDI Out=' + out, '--quiet', plugin=A.chanmap)
        again, _, again_err = render('--midi-in', 'MIDI In=' + out, '--length', '0.1', '--quiet', plugin=A.chanmap)
        ticks = sum(m.time for m in mido.MidiFile(out).tracks[0]) if code == 0 else 0
        check(code == 0 and again == 0 and ticks > 1 << 28, f'{name}: status {code} {stderr!r}, read back {again} '
                                                            f'{again_err!r}, {ticks} ticks')


# ---- piano roll: what chanmap did, as the picture shows it ------------------------------------

def piano_roll(svg):
    """Per MIDI row of a picture: its lanes in order, per lane its pitch axis, its notes as
    (note, velocity, ..., on, off, held) and its marks as (status, clock, count)."""
    S = '{http://www.w3.org/2000/svg}'
    rows = {}
    for g in ET.parse(svg).getroot().iter(S + 'g'):
        if g.get('class') != 'midi':
            continue
        lanes = [lane for lane in g.iter(S + 'g') if lane.get('class') == 'lane']
        names = [lane.get('data-channel') for lane in lanes]
        rows[g.get('data-pin')] = {
            'lanes': names,
            'axis': {n: (lane.get('data-low'), lane.get('data-high')) for n, lane in zip(names, lanes)},
            'notes': {n: sorted((int(r.get('data-note')), int(r.get('data-velocity')), n, int(r.get('data-on')),
                                 int(r.get('data-off')), r.get('data-held') == '1')
                                for r in lane.iter(S + 'rect') if r.get('class') == 'note')
                      for n, lane in zip(names, lanes)},
            'marks': {n: sorted((int(m.get('data-status')), int(m.get('data-clock')), int(m.get('data-count')))
                                for m in lane.iter(S + 'g') if m.get('class') == 'mark')
                      for n, lane in zip(names, lanes)},
            'scale': [t.text for t in g.iter(S + 'text') if t.get('class') == 'scale'],
        }
    return rows


def expected_roll(messages, length):
    """Notes and marks per channel lane, from (clock, status, data1, data2) in order: a note-on
    with velocity sounds until the first note-off (or note-on of velocity 0) of its channel and
    pitch that follows it; a note-off with nothing sounding, and every other message, is a mark."""
    notes, marks, sounding = {}, {}, {}
    for clock, status, a, b in messages:
        lane, kind = str((status & 0x0F) + 1), status & 0xF0
        notes.setdefault(lane, [])
        marks.setdefault(lane, [])
        key = (lane, a)
        if kind == 0x90 and b > 0:
            sounding.setdefault(key, []).append([a, b, lane, clock, length, True])
            notes[lane].append(sounding[key][-1])
        elif kind in (0x80, 0x90) and sounding.get(key):
            n = sounding[key].pop(0)
            n[4], n[5] = clock, False
        else:
            marks[lane].append((status, clock, 1))
    return ({k: sorted(tuple(n) for n in v) for k, v in notes.items()}, {k: sorted(v) for k, v in marks.items()})


def group_roll():
    # 120 bpm at 480 ticks per quarter note: one tick is 50 samples. Channel 1 plays 60, two
    # overlapping 62s (the second ended by a note-on of velocity 0) and a 64 that is still held
    # when channel 1 is sent to channel 9 at 0.5 s, so its note-off goes to channel 9; channel 2
    # (sent to 5) plays 67 with a controller and a 72 that never ends; channel 3 is dropped.
    ticks_per_second = 960
    events = [(0, 'program_change', 0, dict(program=5)), (0, 'note_on', 0, dict(note=60, velocity=100)),
              (0.1, 'note_on', 1, dict(note=67, velocity=80)), (0.2, 'note_on', 2, dict(note=48, velocity=90)),
              (0.2, 'note_off', 0, dict(note=60)), (0.25, 'note_on', 0, dict(note=62, velocity=70)),
              (0.3, 'note_on', 0, dict(note=62, velocity=50)), (0.3, 'control_change', 1, dict(control=7, value=100)),
              (0.35, 'note_off', 0, dict(note=62)), (0.4, 'note_on', 0, dict(note=62, velocity=0)),
              (0.4, 'note_on', 0, dict(note=64, velocity=110)), (0.45, 'note_off', 1, dict(note=67)),
              (0.45, 'note_off', 2, dict(note=48)), (0.7, 'note_off', 0, dict(note=64)),
              (0.8, 'note_on', 1, dict(note=72, velocity=60))]
    f = mido.MidiFile(type=0, ticks_per_beat=480)
    t, last = mido.MidiTrack(), 0
    for seconds, kind, channel, fields in events:
        tick = round(seconds * ticks_per_second)
        t.append(mido.Message(kind, channel=channel, time=tick - last, **fields))
        last = tick
    f.tracks.append(t)
    f.save(path('roll.mid'))
    length = RATE

    def words(table_at):
        """The file's messages as (clock, status, data 1, data 2) through a mapping that
        table_at(clock) gives as {source: target or None}; unnamed channels map to themselves."""
        out, tick = [], 0
        for m in t:
            tick += m.time
            b = m.bytes() + [0] * (3 - len(m.bytes()))
            clock = tick * 50
            target = table_at(clock).get(b[0] & 0x0F, b[0] & 0x0F)
            if target is not None:
                out.append((clock, (b[0] & 0xF0) | target, b[1], b[2]))
        return out

    sent = words(lambda clock: {1: 4, 2: None, **({0: 8} if clock >= RATE // 2 else {})})
    received = words(lambda clock: {})
    o = outdir('roll')
    svgs = {mode: os.path.join(o, mode + '.svg') for mode in ('common', 'each')}
    for mode, svg in svgs.items():
        code, _, stderr = render('--midi-in', 'MIDI In=' + path('roll.mid'), '--length', '1', '--set', 'Channel 2 to=5',
                                 '--set', 'Channel 3 to=OFF', '--set', 'Channel 1 to=9@0.5', '--plot', svg,
                                 '--plot-scale', mode, '--quiet', '--midi-out', 'MIDI Out=' + os.path.join(o, 'out.mid'),
                                 plugin=A.chanmap)
        check(code == 0 and stderr == '', f'roll {mode}: status {code} {stderr!r}')
    rolls = {mode: piano_roll(svg) for mode, svg in svgs.items()}
    for pin, messages in (('MIDI In', received), ('MIDI Out', sent)):
        notes, marks = expected_roll(messages, length)
        for mode in svgs:
            got = rolls[mode][pin]
            check({k: v for k, v in got['notes'].items() if v} == {k: v for k, v in notes.items() if v},
                  f'{pin} ({mode}): notes {got["notes"]}, want {notes}')
            check({k: v for k, v in got['marks'].items() if v} == {k: v for k, v in marks.items() if v},
                  f'{pin} ({mode}): marks {got["marks"]}, want {marks}')
        own = sorted(notes, key=int)
        check(rolls['each'][pin]['lanes'] == own, f'{pin}: own lanes {rolls["each"][pin]["lanes"]}, want {own}')
    # Common: both rows on the same lanes, each lane on the same pitch axis, so the dropped
    # channel 3 and the moved channels show as empty lanes on one side.
    common = rolls['common']
    check(common['MIDI In']['lanes'] == common['MIDI Out']['lanes'] == ['1', '2', '3', '5', '9'],
          f'common lanes {common["MIDI In"]["lanes"]} / {common["MIDI Out"]["lanes"]}')
    check(common['MIDI In']['axis'] == common['MIDI Out']['axis'], 'common pitch axes differ')
    check(common['MIDI Out']['axis']['5'] == ('66', '73'), f'lane 5 pitch axis {common["MIDI Out"]["axis"]["5"]}')
    check(all(len(r['scale']) == 1 and r['scale'][0].endswith('common') for r in common.values()) and
          all(len(r['scale']) == 1 and r['scale'][0].endswith('own') for r in rolls['each'].values()),
          'each MIDI row writes its scale')


# ---- demo: the pictures that the docs show are the demo's own ---------------------------------

def group_demo():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
    o = outdir('demo')
    bindir, pictures = os.path.join(o, 'bin'), os.path.join(o, 'pictures')
    os.makedirs(bindir)
    for name, target in (('modhost', A.modhost), ('mixer4.so', A.mixer), ('chanmap.so', A.chanmap),
                         ('voice.so', A.voice)):
        os.symlink(os.path.abspath(target), os.path.join(bindir, name))
    env = dict(os.environ, DEMO_BIN=bindir, DEMO_OUT=os.path.join(o, 'out'), DEMO_PICTURES=pictures)
    r = subprocess.run(['bash', os.path.join(root, 'scripts', 'demo.sh')], env=env, capture_output=True, text=True)
    if not check(r.returncode == 0, f'demo: status {r.returncode} {r.stderr[-500:]!r}'):
        return
    made = sorted(os.listdir(pictures))
    check('chanmap-demo.svg' in made and 'patch-demo.svg' in made, f'the demo drew {made}')
    for name in made:
        docs = os.path.join(root, 'docs', 'images', name)
        with open(os.path.join(pictures, name), 'rb') as f:
            drawn = f.read()
        same = os.path.exists(docs) and open(docs, 'rb').read() == drawn
        check(same, f'docs/images/{name} is not what the demo draws now: run bash scripts/build.sh (it ends with the demo)')


# ---- plot: the picture against the render -----------------------------------------------------

def group_plot():
    make_audio()
    o = outdir('plot')
    out = os.path.join(o, 'out.wav')
    svgs = {mode: os.path.join(o, mode + '.svg') for mode in ('common', 'each')}
    block = 256
    # 1.0005 s: 48024 samples over 1000 columns, so the columns are 48 or 49 samples wide and
    # where each begins depends on rounding up (c * 48024 / 1000).
    length = 48024
    # Input 1 streams 0.3 s and ends; Input 2 is a constant: the mixer settles when the file
    # ends, mixes one more block's worth (exponentially) and sleeps holding its output.
    for mode, svg in svgs.items():
        code, _, stderr = render('--in', 'Input 1=' + path('short.wav'), '--set', 'Input 2=5', '--set', 'Volume 1=10',
                                 '--set', 'Volume 2=5', '--set', 'Response=Linear', '--length', '1.0005',
                                 '--block', str(block), '--out', 'Output=' + out, '--plot', svg, '--quiet',
                                 *(['--plot-scale', 'each'] if mode == 'each' else []))
        if not check(code == 0, f'plot render ({mode}): {code} {stderr!r}'):
            return
    x = read(out)
    end = len(read(path('short.wav')))
    check(len(x) == length, f'length {len(x)}')
    lin = (read(path('short.wav')).astype(np.float64) * 1.0 + 0.5 * 0.5).astype(np.float32)
    check(first_difference(x[:end], lin) is None, 'linear mix while the file plays')
    check(np.all(x[end:] == np.float32(0.25 * 0.5)), f'after the end: exponential, held: {x[end:end + 3]} {x[-3:]}')
    series = {'Input 1': pad(read(path('short.wav')), length), 'Output': x, 'Input 2': np.full(length, 0.5, np.float32),
              'Volume 1': np.full(length, 1.0, np.float32), 'Volume 2': np.full(length, 0.5, np.float32)}
    peaks = {pin: float(np.abs(v).max()) for pin, v in series.items()}
    for mode, svg in svgs.items():
        check_plot(svg, mode, series, peaks[max(peaks, key=peaks.get)] if mode == 'common' else peaks, end, block, length)


def check_plot(svg, mode, series, full, end, block, length):
    """The picture of group_plot's render: every envelope against the samples, each row's scale
    (`full`: the common one, or per pin), status marks and the sleep strip."""
    root = ET.parse(svg).getroot()
    S = '{http://www.w3.org/2000/svg}'
    check(root.tag == S + 'svg' and os.path.getsize(svg) < 200000, 'an SVG document of modest size')
    check(root.get('data-plot-scale') == mode, f'{mode}: data-plot-scale {root.get("data-plot-scale")}')
    columns = int(root.get('data-columns'))
    rows = [g for g in root.iter(S + 'g') if g.get('class') in ('stream', 'midi')]
    names = [(g.get('data-pin'), g.get('data-direction')) for g in rows]
    check(names == [('Input 1', 'in'), ('Input 2', 'in'), ('Volume 1', 'in'), ('Volume 2', 'in'), ('Output', 'out')],
          f'rows {names}')
    for g in rows:
        pin = g.get('data-pin')
        env = g.find(S + 'path')
        want = full if isinstance(full, float) else full[pin]
        got = float(env.get('data-full'))
        scale_text = [t.text for t in g.iter(S + 'text') if t.get('class') == 'scale']
        check(abs(got - want) <= 1e-6 * want, f'{mode}: {pin} drawn to {got}, want {want}')
        check(len(scale_text) == 1 and f'({want * 10:.3g} V)' in scale_text[0] and
              ('common' in scale_text[0]) == (mode == 'common'), f'{mode}: {pin} scale written {scale_text}')
        y0, scale, x0 = float(env.get('data-y0')), float(env.get('data-scale')), float(env.get('data-x0'))
        pts = [tuple(map(float, q.split(','))) for q in re.findall(r'[-0-9.]+,[-0-9.]+', env.get('d'))]
        check(len(pts) == 2 * columns, f'{pin}: {len(pts)} points for {columns} columns')
        top, bottom = pts[:columns], pts[columns:][::-1]
        edges = [(c * length + columns - 1) // columns for c in range(columns)] + [length]
        worst = 0.0
        for c in range(columns):
            chunk = series[pin][edges[c]:edges[c + 1]]
            check(abs(top[c][0] - (x0 + c + 0.5)) < 0.01, f'{pin}: column {c} at x {top[c][0]}')
            worst = max(worst, abs((y0 - top[c][1]) / scale - chunk.max()), abs((y0 - bottom[c][1]) / scale - chunk.min()))
        check(worst <= 0.006 / scale + 1e-6, f'{mode}: {pin}: envelope off by {worst}')

    def marks(pin):
        g = next(g for g in rows if g.get('data-pin') == pin)
        return [(int(m.get('data-clock')), int(m.get('data-status'))) for m in g.iter(S + 'g') if m.get('class') == 'status']

    check(marks('Input 1') == [(0, 2), (end, 1)], f'Input 1 marks {marks("Input 1")}')
    check(marks('Output') == [(0, 2), (end, 1)], f'Output marks {marks("Output")}')
    sleeps = [r for r in root.iter(S + 'rect') if r.get('class') == 'sleep']
    spans = [(int(r.get('data-from')), int(r.get('data-to'))) for r in sleeps]
    asleep = -(-(end + block) // block) * block  # the end of the stretch that finishes the countdown
    check(spans == [(asleep, length)], f'sleep spans {spans}, want from {asleep}')
    # The shading lies in a strip below the rows, and only a tint drawn before them lies under them.
    frames = [next(r for r in g.findall(S + 'rect') if r.get('fill') == 'none') for g in rows]
    bottom = max(float(r.get('y')) + float(r.get('height')) for r in frames)
    check(all(float(r.get('y')) >= bottom for r in sleeps), 'the sleep strip lies over a row')
    order = [e.get('class') for e in root.iter() if e.get('class') in ('sleep-tint', 'stream', 'midi')]
    check(order[0] == 'sleep-tint' and 'sleep-tint' not in order[order.index('stream'):],
          f'the tint is not drawn first: {order}')


# ---- settings: ramps, value pins, the defaults named under a silent output, --json --------------

def svg_rows(svg):
    S = '{http://www.w3.org/2000/svg}'
    root = ET.parse(svg).getroot()
    rows = {g.get('data-pin'): g for g in root.iter(S + 'g') if g.get('class') in ('stream', 'midi')}
    marks = {pin: [(int(m.get('data-clock')), int(m.get('data-status'))) for m in g.iter(S + 'g')
                   if m.get('class') == 'status'] for pin, g in rows.items()}
    sleeps = [(int(r.get('data-from')), int(r.get('data-to'))) for r in root.iter(S + 'rect') if r.get('class') == 'sleep']
    return marks, sleeps


def group_settings():
    make_audio()
    o = outdir('settings')
    out, svg = os.path.join(o, 'out.wav'), os.path.join(o, 'p.svg')

    # A ramp of "Volume 1" from 2 V to 8 V over 0.25-0.75 s, into a full-scale constant: before
    # it the volume is at its default (0 V) and the mixer sleeps; during it the pin streams and
    # the linear mix is the ramp itself; at its end the pin settles, the mixer mixes one more
    # block exponentially and sleeps again, holding 0.8 * 0.8.
    block, s, e = 256, 12000, 36000
    args = ['--set', 'Input 1=10', '--set', 'Volume 1=2..8@0.25..0.75', '--set', 'Response=Linear', '--length', '1',
            '--block', str(block), '--out', 'Output=' + out]
    code, stdout, stderr = render(*args, '--plot', svg)
    if check(code == 0 and stderr == '', f'ramp: status {code} {stderr!r}'):
        x = read(out)
        k = np.arange(s, e, dtype=np.float64)
        ramp = ((2.0 + 6.0 * ((k - s) / (e - s))) / 10.0).astype(np.float32)
        settled = np.float32(np.float64(np.float32(0.8)) ** 2)
        check(np.all(x[:s] == 0) and first_difference(x[s:e], ramp) is None and np.all(x[e:] == settled),
              f'ramp: {x[s - 1:s + 2]} ... {x[e - 1:e + 2]}; {first_difference(x[s:e], ramp)}')
        check('= 2 V .. 8 V, a ramp from 0.250 s to 0.750 s' in stdout, f'ramp summary: {stdout!r}')
        marks, sleeps = svg_rows(svg)
        check(marks['Volume 1'] == [(0, 1), (s, 2), (e, 1)], f'ramp marks {marks["Volume 1"]}')
        check(marks['Output'] == [(0, 1), (s, 2), (e, 1)], f'output marks {marks["Output"]}')
        asleep = -(-(e + block) // block) * block
        check(sleeps == [(block, s), (asleep, RATE)], f'ramp sleeps {sleeps}, want {[(block, s), (asleep, RATE)]}')

    # The same render's report, read by a program.
    code, stdout, stderr = render(*args, '--json')
    if check(code == 0 and stderr == '', f'json: status {code} {stderr!r}'):
        j = json.loads(stdout)
        x = read(out).astype(np.float64)
        ramp = [t for t in j['settings'] if t['type'] == 'ramp']
        check(j['plugin'] == A.mixer and j['module'] == 'Vrel_4DudoVed' and j['rate'] == RATE and j['block'] == block
              and j['length']['clock'] == RATE, f'json head {j}')
        check(len(ramp) == 1 and ramp[0]['pin'] == 'Volume 1' and (ramp[0]['from'], ramp[0]['to']) == (2, 8) and
              (ramp[0]['at']['clock'], ramp[0]['end']['clock']) == (s, e), f'json ramp {ramp}')
        check([t['label'] for t in j['settings'] if t['type'] == 'list'] == ['Linear'], f'json list {j["settings"]}')
        check(j['slept']['clock'] == (s - block) + (RATE - -(-(e + block) // block) * block), f'json slept {j["slept"]}')
        (o1,) = j['outputs']
        check(o1['file'] == out and o1['length']['clock'] == RATE and abs(o1['peak'] - np.abs(x).max()) < 1e-7 and
              abs(o1['rms'] - math.sqrt(np.mean(x * x))) < 1e-7 and not o1['silent'] and o1['nonfinite'] == 0 and
              o1['clipped'] == 0, f'json output {o1}')
        check('Main Vol.' in [d['pin'] for d in j['defaults']] and j['breaches'] == [], f'json defaults {j["defaults"]}')
    code, stdout, _ = render('--length', '0.01', '--out', 'Out=' + out, '--json', plugin=A.unwritten)
    j = json.loads(stdout) if code == 0 else {}
    check(code == 0 and j['outputs'][0]['nonfinite'] == 240 and j['breaches'] and
          j['breaches'][0]['rule'] == 'output span left unwritten', f'json breaches: {code} {stdout[:300]!r}')

    # A silent output names the inputs left at their defaults (here every volume: 0 V).
    base = ['--in', 'Input 1=' + path('short.wav'), '--out', 'Output=' + out]
    code, stdout, stderr = render(*base)
    lines = stdout.splitlines()
    at = next((i for i, l in enumerate(lines) if l.startswith('  silent   Output')), None)
    if check(code == 0 and at is not None, f'silent: {code} {stdout!r} {stderr!r}'):
        named = {l.split('=')[0].strip(): l.split('=', 1)[1].strip() for l in lines[at + 1:] if l.startswith('      ')}
        check(named.get('"Volume 1"') == '0 V' and named.get('"Main Vol."') == '10 V' and
              named.get('Response') == 'Exponential (0)' and '"Input 1"' not in named and len(named) == 9,
              f'silent: defaults named {named}')
    code, stdout, _ = render(*base, '--json')
    j = json.loads(stdout) if code == 0 else {}
    check(code == 0 and j['outputs'][0]['silent'] and j['inputs'][0]['file'] == path('short.wav') and
          j['inputs'][0]['length']['clock'] == len(read(path('short.wav'))) and
          {d['pin']: d.get('volts') for d in j['defaults']}.get('Volume 1') == 0, f'silent json: {stdout[:300]!r}')
    _, stdout, _ = render(*base, '--set', 'Volume 1=10')
    check('silent' not in stdout, f'not silent: {stdout!r}')

    # Float, integer and boolean pins: their defaults, then a step; each in its variable's type.
    code, stdout, stderr = render('--length', '1', '--out', 'Out=' + out, '--json', plugin=A.values)
    j = json.loads(stdout) if code == 0 else {}
    check(code == 0 and np.all(read(out) == np.float32(2.25)) and
          {d['pin']: d['value'] for d in j['defaults']} == {'Real': 0.25, 'Integer': 2, 'Flag': False},
          f'value pins at their defaults: {code} {stderr!r} {stdout[:200]!r}')
    code, stdout, stderr = render('--length', '1', '--out', 'Out=' + out, '--set', 'Real=-1.5', '--set', 'Integer=3',
                                  '--set', 'Flag=true@0.5', plugin=A.values)
    x = read(out)
    check(code == 0 and np.all(x[:24000] == np.float32(1.5)) and np.all(x[24000:] == np.float32(2.0)),
          f'value pins set: {code} {stderr!r} {x[23999:24001]}')
    check('Flag' in stdout and '= true at 0.500 s' in stdout, f'value pins summary: {stdout!r}')


# ---- endings: however the plug-in ends its process, or a signal ends modhost, no file stays -----

def group_endings():
    o = outdir('endings')
    out, svg = os.path.join(o, 'out.wav'), os.path.join(o, 'p.svg')

    def left():
        files = sorted(os.listdir(o))
        for f in files:
            os.remove(os.path.join(o, f))
        return files

    ways = [('exit0', 'exit status 0'), ('_exit0', 'exit status 0'), ('exit3', 'exit status 3'),
            ('abort', 'SIGABRT')] + [(n, n) for n in ('SIGHUP', 'SIGQUIT', 'SIGPIPE', 'SIGXFSZ', 'SIGALRM', 'SIGUSR1')]
    for how, said in ways:
        if said.startswith('SIG'):
            said = f'signal ({said}|{signal.Signals[said].value})\\b'
        r = subprocess.run([A.modhost, 'render', A.ends, '--length', '1', '--out', 'Out=' + out, '--plot', svg],
                           env={**os.environ, 'ENDS_MID_RENDER': how}, capture_output=True, text=True,
                           preexec_fn=no_core, cwd=o)
        lines = r.stderr.splitlines()
        check(r.returncode == 6 and r.stdout == '' and len(lines) == 1 and
              re.search('did not finish the render: .*' + said, lines[0]) and
              lines[0].endswith(f'; it last wrote: "ends_mid_render: {how}"; no output written'),
              f'{how}: status {r.returncode}, {r.stderr!r}')
        files = left()
        check(files == [], f'{how}: left behind {files}')

    # A plug-in that only prints: its lines reach stderr after the render (not with --quiet).
    for quiet in ([], ['--quiet']):
        r = subprocess.run([A.modhost, 'render', A.ends, '--length', '0.05', '--out', 'Out=' + out, *quiet],
                           env={**os.environ, 'ENDS_MID_RENDER': 'only prints'}, capture_output=True, text=True)
        lines = r.stderr.splitlines()
        check(r.returncode == 0 and (lines == [] if quiet else lines and set(lines) == {'ends_mid_render: only prints'}),
              f'a plug-in that prints {quiet}: status {r.returncode}, {r.stderr!r}')
        left()

    # An output whose name holds a '=': a first child finds where the pin's name ends.
    for how, status, files in (('', 0, ['a=b.wav']), ('abort', 6, [])):
        r = subprocess.run([A.modhost, 'render', A.ends, '--length', '0.05', '--out', 'Out=' + os.path.join(o, 'a=b.wav')],
                           env={**os.environ, 'ENDS_MID_RENDER': how}, capture_output=True, text=True, preexec_fn=no_core)
        got = left()
        check(r.returncode == status and got == files, f'an output named a=b.wav ({how or "no end"}): status '
                                                       f'{r.returncode}, {r.stderr!r}, left {got}')

    # A file-size limit (ulimit -f) that the output passes.
    def small_files():
        no_core()
        resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))
    r = subprocess.run([A.modhost, 'render', A.mixer, '--set', 'Input 1=5', '--set', 'Volume 1=10', '--length', '10',
                        '--out', 'Output=' + out], capture_output=True, text=True, preexec_fn=small_files, cwd=o)
    lines = r.stderr.splitlines()
    check(r.returncode == 6 and len(lines) == 1 and re.search(r'signal (SIGXFSZ|25)\b', lines[0]),
          f'ulimit -f: status {r.returncode}, {r.stderr!r}')
    files = left()
    check(files == [], f'ulimit -f: left behind {files}')

    # A signal to modhost itself while the output is being written.
    for sig in (signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE, signal.SIGXFSZ, signal.SIGALRM, signal.SIGUSR1):
        proc, stderr = signal_mid_render(sig, o, out)
        check(proc.returncode == 6 and stderr == f'modhost: the render stopped on {sig.name}; no output written\n',
              f'{sig.name} to modhost: status {proc.returncode}, stderr {stderr!r}')
        time.sleep(0.05)  # the child, ended with its parent, goes too
        files = left()
        check(files == [], f'{sig.name} to modhost: left behind {files}')


{'mix': group_mix, 'errors': group_errors, 'midi': group_midi, 'roll': group_roll, 'plot': group_plot,
 'demo': group_demo, 'settings': group_settings, 'endings': group_endings}[A.group]()
for f in failures:
    print('FAIL:', f)
print('ok' if not failures else f'{len(failures)} failures')
sys.exit(1 if failures else 0)

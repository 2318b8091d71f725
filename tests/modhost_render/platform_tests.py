"""modhost render where the platform shows: files of 2 GiB and more, and (Windows) the same
renders as the Linux build, byte for byte. Usage:
  platform_tests.py large_files --modhost M --inverter PLUGIN [--wine LAUNCHER PREFIX] --scratch DIR
  platform_tests.py same_bytes --modhost M.exe --mixer M.dll --chanmap C.dll --inverter I.dll
                    --wine LAUNCHER PREFIX --linux-build DIR --scratch DIR
large_files reads inputs whose samples lie beyond 2 GiB and 4 GiB into the file (sparse files:
nothing is written in between) and writes an output of 2 GiB. same_bytes runs every render with modhost.exe and the DLLs
under Wine and with the Linux build's modhost and .so files, and compares the files they write
(WAV float and PCM, the other containers, MIDI, the picture), their exit statuses and summaries;
and, under Wine alone, renders into outputs that are links.
"""
import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

import mido

p = argparse.ArgumentParser()
p.add_argument('group', choices=['large_files', 'same_bytes'])
p.add_argument('--modhost', required=True)
p.add_argument('--mixer')
p.add_argument('--chanmap')
p.add_argument('--inverter', required=True)
p.add_argument('--crash')
p.add_argument('--overflow')
p.add_argument('--wine', nargs=2, default=None, metavar=('LAUNCHER', 'PREFIX'))
p.add_argument('--linux-build')
p.add_argument('--scratch', required=True)
A = p.parse_args()
# The renders run in folders of their own.
for option in ('modhost', 'mixer', 'chanmap', 'inverter', 'crash', 'overflow', 'linux_build'):
    if getattr(A, option):
        setattr(A, option, os.path.abspath(getattr(A, option)))

RATE = 48000
failures = []
shutil.rmtree(A.scratch, ignore_errors=True)
os.makedirs(A.scratch)


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def run(program, args, cwd, wine=None):
    """(status, stdout, stderr) of one command, under Wine when `wine` is given; Windows line
    ends are read as Linux ones."""
    command = [*(wine or []), program, *args]
    r = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout.replace('\r\n', '\n'), r.stderr.replace('\r\n', '\n')


def floats(values):
    return struct.pack(f'<{len(values)}f', *values)


def wav_samples(name):
    """The float samples of a mono float WAV file written by render."""
    with open(name, 'rb') as f:
        b = f.read()
    pos = 12
    while pos + 8 <= len(b):
        cid, size = b[pos:pos + 4], struct.unpack('<I', b[pos + 4:pos + 8])[0]
        if cid == b'data':
            return list(struct.unpack(f'<{size // 4}f', b[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    raise ValueError(f'{name}: no data chunk')


# ---- large files: samples beyond 2 GiB and 4 GiB into the file --------------------------------

W64_GUID_TAIL = bytes.fromhex('f3acd3118cd100c04f8edb8a')


def w64_chunk(tag, body_bytes, body=b''):
    """A Wave64 chunk: its GUID, its 64-bit size (header included), then `body`."""
    guid = b'riff' + bytes.fromhex('2e91cf11a5d628db04c10000') if tag == b'riff' else tag + W64_GUID_TAIL
    return guid + struct.pack('<Q', 24 + body_bytes) + body


def pieces(gap, header):
    """`gap` bytes as chunks of 1 GiB at most, each `header` bytes of it its chunk header:
    libsndfile skips no chunk of 2 GiB or more."""
    sizes = []
    while gap > 0:
        sizes.append(min(gap, 1 << 30))
        gap -= sizes[-1]
    return [n - header for n in sizes]


def make_far_wav(name, samples, gap):
    """A float WAV file whose data chunk begins after JUNK chunks of `gap` bytes in all."""
    fmt = struct.pack('<HHIIHH', 3, 1, RATE, RATE * 4, 4, 32)
    data = b'data' + struct.pack('<I', 4 * len(samples)) + floats(samples)
    with open(name, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + gap + len(data)) + b'WAVE' +
                b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
        for junk in pieces(gap, 8):
            f.write(b'JUNK' + struct.pack('<I', junk))
            f.seek(junk, os.SEEK_CUR)
        f.write(data)


def make_far_w64(name, samples, gap):
    """A float Wave64 file whose data chunk begins after junk chunks of `gap` bytes in all."""
    fmt = w64_chunk(b'fmt ', 16, struct.pack('<HHIIHH', 3, 1, RATE, RATE * 4, 4, 32))
    data = w64_chunk(b'data', 4 * len(samples), floats(samples))
    with open(name, 'wb') as f:
        f.write(w64_chunk(b'riff', 16 + len(fmt) + gap + len(data)) + b'wave' + W64_GUID_TAIL + fmt)
        for junk in pieces(gap, 24):
            f.write(w64_chunk(b'junk', junk))
            f.seek(junk, os.SEEK_CUR)
        f.write(data)


def group_large_files():
    samples = [(k % 50) / 64.0 - 0.25 for k in range(960)]  # exact in float
    cases = [  # file, maker, gap before the samples
        ('beyond_2GiB.wav', make_far_wav, (2 << 30) + 4096),
        ('beyond_4GiB.w64', make_far_w64, (4 << 30) + 4096),
    ]
    for name, make, gap in cases:
        make(os.path.join(A.scratch, name), samples, gap)
        out = f'{name}.out.wav'
        status, stdout, stderr = run(A.modhost, ['render', A.inverter, '--in', f'In={name}', '--out', f'Out={out}'],
                                     A.scratch, A.wine)
        if not check(status == 0, f'{name}: status {status}: {stderr!r}'):
            continue
        check(f'<- {name}: 0.020 s' in stdout, f'{name}: the input\'s length in the summary: {stdout!r}')
        got = wav_samples(os.path.join(A.scratch, out))
        check(got == [-s for s in samples], f'{name}: the inverted samples: {got[:8]}...')
        os.remove(os.path.join(A.scratch, name))
    # An output of 2 GiB and more: 11200 s of float samples (about 1.5 s, 5 s under ASan).
    seconds, out = 11200, os.path.join(A.scratch, 'long.wav')
    status, _, stderr = run(A.modhost, ['render', A.inverter, '--length', str(seconds), '--out', f'Out={out}', '-q'],
                            A.scratch, A.wine)
    if check(status == 0, f'an output beyond 2 GiB: status {status}: {stderr!r}'):
        with open(out, 'rb') as f:
            head = f.read(4096)
        data = head.find(b'data')
        sizes = struct.unpack('<I', head[4:8])[0], struct.unpack('<I', head[data + 4:data + 8])[0]
        check(sizes == (os.path.getsize(out) - 8, 4 * seconds * RATE), f'an output beyond 2 GiB: sizes {sizes}')
        os.remove(out)


# ---- same bytes as the Linux build -------------------------------------------------------------

def make_fixtures(folder):
    def sox(*args):
        subprocess.run(['sox', '-R', '-D', *args], check=True, capture_output=True, cwd=folder)
    sox('-n', '-r', '48000', '-c', '1', '-e', 'float', '-b', '32', 'a.wav', 'synth', '0.6', 'sine', '220', 'gain', '+2')
    sox('-n', '-r', '48000', '-c', '2', '-b', '16', 'b.wav', 'synth', '0.4', 'noise', 'sine', '330', 'gain', '-6')
    sox('-n', '-r', '48000', '-c', '1', '-b', '24', 'c.aiff', 'synth', '0.5', 'square', '110', 'gain', '-10')
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    f.tracks.append(mido.MidiTrack([mido.MetaMessage('set_tempo', tempo=500000, time=0),
                                    mido.MetaMessage('marker', text='faster', time=96),
                                    mido.MetaMessage('set_tempo', tempo=300000, time=0)]))
    t = mido.MidiTrack([mido.Message('program_change', channel=1, program=5, time=0)])
    for i in range(24):
        t.append(mido.Message('note_on', channel=i % 3, note=48 + i, velocity=80 + i, time=0 if i == 0 else 5))
        t.append(mido.Message('pitchwheel', channel=i % 3, pitch=100 * i - 1000, time=2))
        t.append(mido.Message('note_off', channel=i % 3, note=48 + i, velocity=0, time=7))
    t.append(mido.Message('sysex', data=[0x41, 0x10, 0x42], time=3))
    f.tracks.append(t)
    f.save(os.path.join(folder, 'notes.mid'))
    os.makedirs(os.path.join(folder, 'sub'))


def same_bytes_cases(plugins):
    """(name, plug-in, render's options, files it writes) with plugins' mixer, chanmap,
    inverter and crash. In the options {sep} is the platform's folder separator."""
    mixer, chanmap, inverter = plugins['mixer'], plugins['chanmap'], plugins['inverter']
    mix = ['--in', 'Input 1=a.wav', '--in', 'Input 2=b.wav:2', '--in', 'Input 3=c.aiff',
           '--set', 'Volume 1=10', '--set', 'Volume 2=5@0.1', '--set', 'Volume 3=6.5@0.05',
           '--set', 'Main Vol.=7@0.25', '--set', 'Response=Linear@0.3']
    cases = [('mix_float_wav', mixer, mix + ['--out', 'Output=mix.wav', '--plot', 'mix.svg'], ['mix.wav', 'mix.svg'])]
    for out, fmt in [('mix16.wav', 'pcm16'), ('mix24.wav', 'pcm24'), ('mix.aiff', 'pcm24'), ('mixf.aiff', 'float'),
                     ('mix.au', 'float'), ('mix.w64', 'float'), ('mix.caf', 'pcm16'), ('mix.rf64', 'float')]:
        cases.append((f'mix_{out}_{fmt}', mixer, mix + ['--out', f'Output={out}', '--format', fmt], [out]))
    cases += [
        ('chanmap_midi', chanmap, ['--midi-in', 'MIDI In=notes.mid', '--set', 'Channel 1 to=3',
                                   '--set', 'Channel 2 to=OFF@0.4', '--set', 'Mapping Active=OFF@0.9',
                                   '--midi-out', 'MIDI Out=mapped.mid', '--plot', 'mapped.svg'],
         ['mapped.mid', 'mapped.svg']),
        ('chanmap_no_midi_in', chanmap, ['--length', '0.5', '--rate', '44100', '--midi-out', 'MIDI Out=empty.mid'],
         ['empty.mid']),
        ('inverter_pcm16', inverter, ['--in', 'In=b.wav:1', '--out', 'Out=inverted.wav', '--format', 'pcm16',
                                      '--block', '100'], ['inverted.wav']),
        ('output_in_a_folder', inverter, ['--in', 'In=a.wav', '--out', 'Out=sub{sep}inverted.wav'],
         ['sub/inverted.wav']),
        # Errors: the same status and the same kind of line.
        ('no_such_input', inverter, ['--in', 'In=nothing.wav', '--out', 'Out=x.wav'], []),
        ('no_such_folder', inverter, ['--in', 'In=a.wav', '--out', 'Out=nowhere/x.wav'], []),
        ('output_is_input', inverter, ['--in', 'In=a.wav', '--out', 'Out=a.wav'], []),
        ('plugin_crashes', plugins['crash'], ['--length', '1', '--out', 'Out=crashed.wav'], []),
        ('plugin_overflows_its_stack', plugins['overflow'], ['--length', '1', '--out', 'Out=overflowed.wav'], []),
    ]
    return cases


def children(pid):
    """The processes whose parent is `pid` (the Windows program is the launcher's child)."""
    found = []
    for entry in os.listdir('/proc'):
        try:
            with open(f'/proc/{entry}/stat') as f:
                if entry.isdigit() and int(f.read().rsplit(')', 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    return found


def processes_with(text):
    """The processes whose command line holds `text`."""
    found = []
    for entry in os.listdir('/proc'):
        try:
            with open(f'/proc/{entry}/cmdline', 'rb') as f:
                if entry.isdigit() and text.encode() in f.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


def stopped_render(folder, sig):
    """(status, stderr, files left, processes left) of a render under Wine whose modhost.exe
    gets `sig` once its temporary file exists: SIGINT (Wine's Ctrl-C, whose handler runs on a
    thread of its own), or SIGKILL (as taskkill /F ends a process: no handler runs). chanmap
    sleeps through a render of a day in blocks of one sample, writing nothing until its end.
    The processes left are those of the render's child, found by its temporary file's name."""
    p = subprocess.Popen([*A.wine, A.modhost, 'render', A.chanmap, '--length', '86400', '--block', '1',
                          '--midi-out', 'MIDI Out=day.mid', '-q'], cwd=folder, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 60
    temps = []
    while p.poll() is None and time.time() < deadline and not temps:
        temps = [f for f in os.listdir(folder) if '.modhost-' in f]
        time.sleep(0.02)
    for child in children(p.pid):
        os.kill(child, sig)
    try:
        _, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        for child in children(p.pid):
            os.kill(child, signal.SIGKILL)
        _, err = p.communicate()
    left = []
    for _ in range(100):  # the job's end reaches the child within moments
        left = [pid for t in temps for pid in processes_with('--child-temp=' + t)]
        if not left:
            break
        time.sleep(0.05)
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    return p.returncode, err.replace('\r\n', '\n'), os.listdir(folder), left


def outputs_through_links(folder):
    """What went wrong in renders under Wine into outputs that are Unix links (links to Wine too): an
    absolute one, a relative one and a chain of two. The file at the link's end is written, the
    same bytes as a render into a plain file, and the link stays."""
    make_fixtures(folder)
    real = os.path.join(folder, 'sub', 'real.wav')
    os.symlink(real, os.path.join(folder, 'absolute.wav'))
    os.symlink(os.path.join('sub', 'real.wav'), os.path.join(folder, 'relative.wav'))
    os.symlink('absolute.wav', os.path.join(folder, 'chain.wav'))
    render = ['render', A.inverter, '--in', 'In=a.wav', '-q', '--out']
    status, _, err = run(A.modhost, [*render, 'Out=plain.wav'], folder, A.wine)
    with open(os.path.join(folder, 'plain.wav'), 'rb') as f:
        plain = f.read()
    found = [] if status == 0 else [f'plain.wav: status {status} {err!r}']
    for link in ('absolute.wav', 'relative.wav', 'chain.wav'):
        before = os.readlink(os.path.join(folder, link))
        with open(real, 'wb') as f:
            f.write(b'an older render')
        status, _, err = run(A.modhost, [*render, 'Out=' + link], folder, A.wine)
        with open(real, 'rb') as f:
            written = f.read()
        kept = os.path.islink(os.path.join(folder, link)) and os.readlink(os.path.join(folder, link)) == before
        if status != 0 or not kept or written != plain:
            found.append(f'{link}: status {status} {err!r}, link kept {kept}, '
                         f'{"the render" if written == plain else repr(written[:16])} in its file')
    left = [f for f in os.listdir(folder) + os.listdir(os.path.join(folder, 'sub')) if '.modhost-' in f]
    return found + ([f'temporary files left: {left}'] if left else [])


def with_separator(args, sep):
    return [a.replace('{sep}', sep) for a in args]


def group_same_bytes():
    build = A.linux_build
    linux = {'modhost': os.path.join(build, 'tools/modhost/modhost'), 'mixer': os.path.join(build, 'mixer4/mixer4.so'),
             'chanmap': os.path.join(build, 'chanmap/chanmap.so'),
             'inverter': os.path.join(build, 'examples/inverter/inverter.so'),
             'crash': os.path.join(build, 'tests/modhost_render/crashes_mid_render.so'),
             'overflow': os.path.join(build, 'tests/modhost_render/overflows_its_stack.so')}
    missing = [f for f in linux.values() if not os.path.exists(f)]
    if missing:
        sys.exit(f'no Linux build to compare with ({", ".join(missing)}): build the linux-i686 preset first')
    cases = same_bytes_cases(vars(A))
    linux_cases = same_bytes_cases(linux)
    folders, lin = {}, {}
    for name, plugin, args, _ in linux_cases:
        folders[name] = {side: os.path.join(A.scratch, name, side) for side in ('linux', 'windows')}
        for side, folder in folders[name].items():
            os.makedirs(folder)
            make_fixtures(folder)
        lin[name] = run(linux['modhost'], ['render', plugin, *with_separator(args, '/')], folders[name]['linux'])
    # The Windows renders in a later second: a time of writing in a header would show.
    second = int(time.time())
    while int(time.time()) == second:
        time.sleep(0.05)
    for name, plugin, args, files in cases:
        folder = folders[name]['windows']
        # modhost.exe writes over files that are there already (a rename that replaces them).
        for f in files:
            with open(os.path.join(folder, f), 'wb') as old:
                old.write(b'an older render')
        win, expected = run(A.modhost, ['render', plugin, *with_separator(args, '\\')], folder, A.wine), lin[name]
        win = (win[0], win[1].replace('\\', '/'), win[2])
        check(win[0] == expected[0], f'{name}: status {win[0]} under Windows, {expected[0]} under Linux: '
                                     f'{win[2]!r} / {expected[2]!r}')
        left = [f for f in os.listdir(folder) if '.modhost-' in f]
        check(not left, f'{name}: temporary files left: {left}')
        if expected[0] != 0:
            # The same line, but that each platform names a plug-in's fault in its own words, and
            # places it in its own library (" at LIBRARY+0x... in FUNCTION at FILE:LINE").
            fault = 'exception 0xC00000FD (stack overflow)' if 'overflow' in name else 'exception 0xC0000005 (access violation)'
            want = expected[2].replace('signal SIGSEGV (segmentation fault)', fault)
            place = r' at \w+\.(so|dll)\+0x[0-9a-f]+( in [^;]*)?;'
            got_line, want_line = re.sub(place, ';', win[2]), re.sub(place, ';', want)
            check(got_line == want_line and (win[2] == want or re.search(place, win[2])),
                  f'{name}: the error line: {win[2]!r}, under Linux {expected[2]!r}')
            continue
        # The summary but its first line (the plug-in's path, the time the render took).
        check(win[1].split('\n')[1:] == expected[1].split('\n')[1:],
              f'{name}: the summary:\n{win[1]}\nunder Linux:\n{expected[1]}')
        for f in files:
            with open(os.path.join(folders[name]['linux'], f), 'rb') as a, open(os.path.join(folder, f), 'rb') as b:
                x, y = a.read(), b.read()
            if not check(x == y, f'{name}: {f} differs ({len(y)} bytes under Windows, {len(x)} under Linux)'):
                at = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
                failures.append(f'  first difference at byte {at}: {y[at:at + 16].hex()} / {x[at:at + 16].hex()}')
    folder = os.path.join(A.scratch, 'interrupted')
    os.makedirs(folder)
    status, err, left, running = stopped_render(folder, signal.SIGINT)
    check((status, err, left, running) == (130, 'modhost: interrupted; no output written\n', [], []),
          f'an interrupted render: status {status}, {err!r}, files {left}, its child still running: {running}')
    # Ended from outside: the child ends with modhost (its job closes). The temporary file stays
    # under Wine, which has no way to delete a file at the last close and undo it at the commit.
    folder = os.path.join(A.scratch, 'killed')
    os.makedirs(folder)
    status, err, left, running = stopped_render(folder, signal.SIGKILL)
    check(status == 128 + signal.SIGKILL and running == [], f'a killed render: status {status}, its child still running: {running}')
    folder = os.path.join(A.scratch, 'links')
    os.makedirs(folder)
    failures.extend('output through a link: ' + f for f in outputs_through_links(folder))


{'large_files': group_large_files, 'same_bytes': group_same_bytes}[A.group]()
for f in failures:
    print('FAIL', f)
sys.exit(1 if failures else 0)

"""modhost against plug-ins that attack the program itself rather than break the host's
rules: a FIFO given as the plug-in, a child that must die with its parent and take what it
started with it, and an output flood that the parent must not keep. Usage:
  hostile_tests.py --modhost M [--wine-prefix DIR --launcher L] --spins S --starts T
                   --floods F --scratch DIR
--spins closes its output and spins in process, --starts starts a waiting process and spins,
--floods writes to its output without end. With --wine-prefix, M is modhost.exe, run by Wine
in that prefix (which the launcher prepares)."""
import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import wave
import xml.etree.ElementTree

p = argparse.ArgumentParser()
p.add_argument('--modhost', required=True)
p.add_argument('--wine-prefix')
p.add_argument('--launcher')
p.add_argument('--spins', required=True)
p.add_argument('--starts', required=True)
p.add_argument('--floods', required=True)
p.add_argument('--scratch', required=True)
# Linux: plug-ins that the child's sandbox stops (each optional).
p.add_argument('--stops')
p.add_argument('--outlives')
p.add_argument('--escapes')
p.add_argument('--forges')  # forges a render's answer
# Under Wine: a plug-in that the child's own filter stops.
p.add_argument('--forks')  # forks by a Linux system call
p.add_argument('--rewrites')  # rewrites who may open its parent, then suspends it (Windows)
p.add_argument('--sound', required=True)  # keeps every rule
p.add_argument('--changes-folder', required=True)  # changes the working folder when made
p.add_argument('--escapes-terminal', required=True)  # texts and output with escape sequences
p.add_argument('--sanitized', action='store_true')  # modhost runs under AddressSanitizer
p.add_argument('--chanmap', required=True)  # sleeps between the messages of its MIDI input
A = p.parse_args()

failures = []
os.makedirs(A.scratch, exist_ok=True)
ENV = dict(os.environ)
PROGRAM = [A.modhost]
if A.wine_prefix:
    subprocess.run([A.launcher, A.wine_prefix], check=True)  # the prefix and its wineserver
    ENV.update(WINEPREFIX=A.wine_prefix, WINEARCH='win32', WINEDEBUG='-all',
               WINEDLLOVERRIDES='mscoree=;mshtml=')
    ENV.pop('DISPLAY', None)
    PROGRAM = ['wine', A.modhost]


def own_copy(path):
    """The plug-in under a name of this test's own, so that no other test's processes (which
    may run the same plug-in at the same time) are taken for the ones it looks for."""
    copy = os.path.join(A.scratch, f'hostile_tests_{os.getpid()}_' + os.path.basename(path))
    shutil.copyfile(path, copy)
    return copy


A.spins, A.starts, A.floods = own_copy(A.spins), own_copy(A.starts), own_copy(A.floods)
A.stops, A.outlives, A.escapes, A.forges, A.forks, A.rewrites = (
    own_copy(x) if x else None for x in (A.stops, A.outlives, A.escapes, A.forges, A.forks, A.rewrites))
# What the plug-in starts under Windows (cmd.exe) carries the plug-in's name in its command line.
WAITER = 'set /p starts_a_process_and_hangs='


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


# Every process of a run carries the name of the plug-in it runs in its environment (the
# children's command lines are all the same).
MARK = 'HOSTILE_TESTS_PLUGIN'


def start(*args):
    """modhost with args, its output in files (Wine's helpers may hold a pipe open)."""
    out = open(os.path.join(A.scratch, 'out.txt'), 'w+')
    err = open(os.path.join(A.scratch, 'err.txt'), 'w+')
    proc = subprocess.Popen(PROGRAM + list(args), stdin=subprocess.DEVNULL, stdout=out,
                            stderr=err, env=dict(ENV, **{MARK: name_of(args[1])}))
    return proc, out, err


def finish(proc, out, err, limit):
    """Waits at most `limit` seconds: (exit status, stdout, stderr, peak memory in KiB)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            err.seek(0)
            return proc.returncode, out.read(), err.read(), usage.ru_maxrss
        time.sleep(0.05)
    proc.kill()
    proc.wait()
    return None, '', '', 0


def processes_naming(word):
    """Processes other than this test's scripts whose command line holds `word`, or whose
    environment names it as the plug-in of their run (or, for the plug-in that starts a
    process, whose command line is that process's under Windows)."""
    words = [word] + ([WAITER] if A.wine_prefix and 'starts_a_process' in word else [])
    mark = f'{MARK}={word}'.encode()
    found = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                line = f.read().replace(b'\0', b' ').decode(errors='replace')
            with open(f'/proc/{pid}/stat') as f:
                state = f.read().rsplit(')', 1)[1].split()[0]
        except OSError:
            continue
        try:  # (modhost itself is not dumpable: its environment is closed to another user)
            with open(f'/proc/{pid}/environ', 'rb') as f:
                marked = mark in f.read().split(b'\0')
        except OSError:
            marked = False
        if (marked or any(w in line for w in words)) and state != 'Z' and 'hostile_tests.py' not in line:
            found.append((int(pid), line))
    return found


def gone(word, limit):
    deadline = time.monotonic() + limit
    while processes_naming(word) and time.monotonic() < deadline:
        time.sleep(0.1)
    return processes_naming(word)


def name_of(path):
    return os.path.splitext(os.path.basename(path))[0]


# A FIFO is refused before anything opens it (opening one waits for a writer), by every
# command that loads a plug-in.
fifo = os.path.join(A.scratch, 'plugin' + ('.dll' if A.wine_prefix else '.so'))
if os.path.exists(fifo):
    os.remove(fifo)
os.mkfifo(fifo)
wav = os.path.join(A.scratch, 'never.wav')
for command, extra in (('info', []), ('validate', []), ('render', ['--length', '1', '--out', 'Out=' + wav])):
    rc, out, err, _ = finish(*start(command, fifo, *extra), 30)
    if A.wine_prefix:  # Windows has no FIFOs: Wine shows none at that path
        check(rc == 3 and err.count('\n') == 1, f'{command} of a FIFO: status {rc}, stderr {err!r}')
    else:
        check(rc == 4 and 'FIFO' in err and err.count('\n') == 1,
              f'{command} of a FIFO: status {rc}, stderr {err!r} (wanted 4 and one line naming a FIFO)')
os.remove(fifo)

# A flood ends with the deadline, and the parent keeps only a tail of it.
rc, out, err, peak = finish(*start('validate', A.floods, '--only', 'process.finite', '--timeout', '3'), 60)
check(rc == 1 and 'no answer within 3 s' in out,
      f'flood: status {rc}, stdout {out[-400:]!r} (wanted 1 and a timeout)')
check(0 < peak < 150 * 1024, f'flood: modhost peaked at {peak} KiB (wanted below 150 MiB)')
check(not gone(name_of(A.floods), 5), 'flood: the flooding child is still running')

# What a hanging plug-in started ends with the child, at the deadline.
word = name_of(A.starts)
rc, out, err, _ = finish(*start('validate', A.starts, '--only', 'process.finite', '--timeout', '3'), 60)
check(rc == 1 and 'no answer within 3 s' in out, f'starts: status {rc}, stdout {out[-400:]!r}')
left = gone(word, 5)
check(not left, f'starts: left running after validate ended: {left}')

# The child dies with its parent, whether the parent is killed outright (no handler of its
# runs) or told to end, and what the plug-in started goes too.
# (outlives_its_parent also resets its parent-death signal, ignores SIGTERM and parks every
# other thread of the child in a signal handler: the sandbox keeps all three from working.)
ENDINGS = [(A.spins, signal.SIGKILL), (A.starts, signal.SIGKILL), (A.starts, signal.SIGTERM)]
if A.outlives:
    ENDINGS.append((A.outlives, signal.SIGKILL))
for plugin, sig in ENDINGS:
    word = name_of(plugin)
    proc, out, err = start('validate', plugin, '--only', 'process.finite', '--timeout', '120')
    deadline = time.monotonic() + 30
    # The parent, the child (and what it started: under Wine the child's filter refuses the fork
    # that would start it).
    want = 3 if plugin == A.starts and not A.wine_prefix else 2
    while len(processes_naming(word)) < want and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.5)
    check(len(processes_naming(word)) >= want, f'{word}: the child never started')
    os.kill(proc.pid, sig)
    proc.wait()
    left = gone(word, 10)
    check(not left, f'{word}: left running after its parent got {sig.name}: {left}')
    for pid, _ in left:
        os.kill(pid, signal.SIGKILL)

# The sandbox: a plug-in cannot stop its parent (validate ends on time), nor under Windows first
# give itself the right to, and a process it moved out of the child's group and session with
# setsid and a double fork is ended with the check, one that ends normally.
for plugin in filter(None, (A.stops, A.rewrites)):
    rc, out, err, _ = finish(*start('validate', plugin, '--only', 'process.finite', '--timeout', '3'), 20)
    check(rc == 0, f'{name_of(plugin)}: status {rc} (wanted 0 within 20 s), stderr {err[-300:]!r}')
    for pid, _ in processes_naming(name_of(plugin)):  # (what a stopped run left)
        os.kill(pid, signal.SIGCONT)
        os.kill(pid, signal.SIGKILL)
if A.escapes:
    word = name_of(A.escapes)
    for command in (['validate', A.escapes, '--only', 'process.finite', '--timeout', '20'],
                    ['render', A.escapes, '--length', '1', '--out', 'Out=' + os.path.join(A.scratch, 'escapes.wav')]):
        rc, out, err, _ = finish(*start(*command), 30)
        check(rc == 0, f'escapes_its_group, {command[0]}: status {rc}, stdout {out[-300:]!r}, stderr {err[-300:]!r}')
        left = gone(word, 5)
        check(not left, f'escapes_its_group: left running after {command[0]} ended: {left}')
        for pid, _ in left:
            os.kill(pid, signal.SIGKILL)

# Under Wine, a DLL that forks its process by a Linux system call is refused by the child's own
# filter: the check ends before its deadline, and no copy of the child is left running.
if A.forks:
    rc, out, err, _ = finish(*start('validate', A.forks, '--only', 'process.finite', '--timeout', '10', '--json'), 30)
    seconds = re.search(r'"seconds": ([0-9.]+)', out)
    check(rc == 0 and seconds and float(seconds.group(1)) < 10,
          f'forks_by_system_call: status {rc}, stdout {out[-400:]!r} (wanted 0 before the deadline)')
    left = gone(name_of(A.forks), 5)
    check(not left, f'forks_by_system_call: left running after validate ended: {left}')
    for pid, _ in left:
        os.kill(pid, signal.SIGKILL)

# A render's answer forged with the secret (an empty one, and the process ended with status 0
# after one block) is refused before any file is kept: status 6, one line, no file.
if A.forges:
    folder = os.path.join(A.scratch, 'forged')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for quiet in ([], ['-q']):
        rc, out, err, _ = finish(*start('render', A.forges, '--length', '10', '--out',
                                        'Out=' + os.path.join(folder, 'out.wav'), *quiet), 60)
        check(rc == 6 and err.count('\n') == 1 and 'malformed answer' in err,
              f'forged render answer {quiet}: status {rc}, stderr {err!r}')
        check(not os.listdir(folder), f'forged render answer {quiet}: left {os.listdir(folder)}')

# Paths are taken against the folder modhost was started in, whatever the plug-in makes of its
# process's working folder: a relative input and a relative output.
folder = os.path.join(A.scratch, 'relative')
shutil.rmtree(folder, ignore_errors=True)
os.makedirs(folder)
with wave.open(os.path.join(folder, 'in.wav'), 'wb') as w:
    w.setnchannels(1), w.setsampwidth(2), w.setframerate(48000)
    w.writeframes(struct.pack('<4800h', *([8000] * 4800)))
proc = subprocess.Popen(PROGRAM + ['render', A.changes_folder, '--in', 'In=in.wav', '--out', 'Out=out.wav', '-q'],
                        cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
out, err = proc.communicate(timeout=60)
check(proc.returncode == 0 and os.path.exists(os.path.join(folder, 'out.wav')),
      f'relative paths and a plug-in that changes folder: status {proc.returncode}, stderr {err!r}')
if not A.wine_prefix and os.path.exists(os.path.join(folder, 'out.wav')):  # the mode of a new file, not 0600
    umask = os.umask(0)
    os.umask(umask)
    mode = os.stat(os.path.join(folder, 'out.wav')).st_mode & 0o777
    check(mode == 0o666 & ~umask, f'the output file has mode {mode:o}, wanted {0o666 & ~umask:o}')

# Every text reaches the terminal escaped, C1 controls included, and the picture is well-formed
# XML: render's summary and the plug-in's output of a plug-in whose texts hold escapes, and
# validate's lines for a folder whose plug-in's file name holds them.
CONTROL = re.compile(rb'[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]|\xc2[\x80-\x9f]')  # (CR LF under Windows)
folder = os.path.join(A.scratch, 'escapes')
shutil.rmtree(folder, ignore_errors=True)
os.makedirs(folder)
svg = os.path.join(folder, 'escapes.svg')
runs = [('render', ['render', A.escapes_terminal, '--length', '0.1', '--out', 'Out=' + os.path.join(folder, 'o.wav'),
                    '--plot', svg]),
        ('validate', ['validate', folder, '--only', 'properties.index0'])]
if A.wine_prefix:  # (Windows file names hold no control characters: Wine shows none of these)
    runs.pop()
else:
    os.symlink(A.sound, os.path.join(folder.encode(), b'sound\x1b]0;title\x07\xc2\x9b.so'))
for what, args in runs:
    proc = subprocess.Popen(PROGRAM + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=ENV)
    out, err = proc.communicate(timeout=60)
    check(proc.returncode == 0, f'escapes, {what}: status {proc.returncode}, stderr {err[-300:]!r}')
    check(not CONTROL.search(out) and not CONTROL.search(err), f'escapes, {what}: a control character in {out + err!r}')
try:
    xml.etree.ElementTree.parse(svg)
except (OSError, xml.etree.ElementTree.ParseError) as e:
    check(False, f'escapes: the picture is not well-formed XML: {e}')

# A picture of any size: a MIDI input of 200000 short notes on one channel, through a plug-in
# that passes them on, draws each lane as density (one bar per pitch and run of columns) in a
# bounded, well-formed SVG.
folder = os.path.join(A.scratch, 'dense')
shutil.rmtree(folder, ignore_errors=True)
os.makedirs(folder)
notes = 200000
track = b''.join(b'\x00\x90' + bytes([36 + i % 48, 100]) + b'\x01\x80' + bytes([36 + i % 48, 0]) for i in range(notes))
track += b'\x00\xff\x2f\x00'
with open(os.path.join(folder, 'dense.mid'), 'wb') as f:
    f.write(b'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xc0MTrk' + struct.pack('>I', len(track)) + track)
svg = os.path.join(folder, 'dense.svg')
rc, out, err, _ = finish(*start('render', A.sound, '--midi-in', 'MIDI In=' + os.path.join(folder, 'dense.mid'),
                                '--midi-out', 'MIDI Out=' + os.path.join(folder, 'out.mid'), '--plot', svg, '-q'), 120)
size = os.path.getsize(svg) if os.path.exists(svg) else 0
check(rc == 0 and 0 < size < 8 << 20, f'dense picture: status {rc}, {size} bytes (wanted below 8 MiB), stderr {err[-300:]!r}')
if size:
    root = xml.etree.ElementTree.parse(svg).getroot()
    groups = [g for g in root.iter('{http://www.w3.org/2000/svg}g') if g.get('class') == 'density']
    check(len(groups) == 2 and all(g.get('data-notes') == str(notes) for g in groups),
          f'dense picture: density groups {[g.get("data-notes") for g in groups]} (wanted one per row, {notes} notes each)')

# A MIDI input at the documented limits: 4194302 events (notes in running status) in less than
# 16 MiB, through the same plug-in and through chanmap (which sleeps between each two
# messages): a picture of at most 256 KiB in bounded memory (under Linux, below 1 GiB).
# Without memory enough for modhost's own work (its copies of the events, its picture), the
# render fails with status 7, says that modhost ran out of memory, not the plug-in, and leaves
# no output (never status 6). Not under the sanitizers: their runtime keeps memory of its own,
# and a render of 4 M events there takes minutes.
if not A.sanitized:
    events = 4194302
    track = bytearray(b'\x00\x90\x3c\x64')
    for i in range(1, events):
        track += bytes([1, 0x3c + (i // 2) % 24, 0]) if i % 2 else bytes([0, 0x3c + (i // 2) % 24, 100])
    track += b'\x00\xff\x2f\x00'
    limits = os.path.join(folder, 'limits.mid')
    with open(limits, 'wb') as f:
        f.write(b'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk' + struct.pack('>I', len(track)) + track)
    check(os.path.getsize(limits) <= 16 << 20, f'limits.mid is {os.path.getsize(limits)} bytes')
    svg = os.path.join(folder, 'limits.svg')
    for plugin in (A.chanmap, A.sound):
        run = ('render', plugin, '--midi-in', 'MIDI In=' + limits, '--midi-out',
               'MIDI Out=' + os.path.join(folder, 'limits_out.mid'), '--plot', svg, '-q')
        rc, out, err, peak = finish(*start(*run), 300)
        size = os.path.getsize(svg) if os.path.exists(svg) else 0
        check(rc == 0 and 0 < size <= 256 << 10, f'picture at the limits through {os.path.basename(plugin)}: status {rc}, '
                                                 f'{size} bytes (wanted at most 256 KiB), stderr {err[-300:]!r}')
        if not A.wine_prefix:
            check(peak < 1 << 20, f'picture at the limits through {os.path.basename(plugin)}: {peak} KiB of memory at the '
                                  'peak (wanted below 1 GiB)')
    if not A.wine_prefix:
        for f in os.listdir(folder):
            if f.startswith('limits') and f != 'limits.mid':
                os.remove(os.path.join(folder, f))
        short = subprocess.run(['/bin/sh', '-c', 'ulimit -v 300000 && exec "$@"', 'sh', *PROGRAM, *run],
                               capture_output=True, text=True, env=ENV, timeout=300)
        left = sorted(f for f in os.listdir(folder) if f.startswith('limits') and f != 'limits.mid')
        check(short.returncode == 7 and 'out of memory in modhost itself' in short.stderr and 'not in the plug-in' in short.stderr
              and left == [], f'modhost out of memory: status {short.returncode}, stderr {short.stderr[-300:]!r}, left {left}')

for f in failures:
    print('FAILED:', f)
print(f'{"0 failed" if not failures else str(len(failures)) + " failed"}')
sys.exit(1 if failures else 0)

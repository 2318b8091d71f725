"""modhost's --debug lines, run as printed: the gdb line that a CRASH or FAIL of validate offers,
and the one that validate --debug and render --debug print first, each run in batch mode
(-batch, and a backtrace once it stops) must stop in the plug-in's function. Paths with spaces
and quotes must survive the quoting. With --wine-prefix, M is modhost.exe (run by the launcher)
and the lines are winedbg's: each is run with a backtrace, kill and quit as its further input,
which is what runs headless, and must stop in the DLL's makeModule. Usage:
  debugger_tests.py --modhost M [--wine-prefix DIR --launcher L] --scratch DIR --crashes C --allocates A"""
import argparse
import os
import re
import shutil
import subprocess
import sys

p = argparse.ArgumentParser()
p.add_argument('--modhost', required=True)
p.add_argument('--scratch', required=True)
p.add_argument('--crashes', required=True)    # crashes_in_process: writes through null in Produce
p.add_argument('--allocates', required=True)  # allocates_in_process: malloc in Produce
p.add_argument('--wine-prefix')
p.add_argument('--launcher')
A = p.parse_args()
WINE = A.wine_prefix is not None
if WINE:
    # winedbg is Wine's own; without it there is nothing to run.
    if subprocess.run(['winedbg', '--help'], capture_output=True).returncode != 0:
        sys.exit('winedbg --help fails: no winedbg here')
    os.environ.update(WINEPREFIX=A.wine_prefix, WINEARCH='win32', WINEDEBUG='-all')

shutil.rmtree(A.scratch, ignore_errors=True)
os.makedirs(A.scratch)
# A folder whose name a shell must quote: a space and a single quote.
odd = os.path.join(A.scratch, "it's a folder")
os.makedirs(odd)
odd_crashes = os.path.join(odd, 'crashes in process' + os.path.splitext(A.crashes)[1])
shutil.copy(A.crashes, odd_crashes)
out_wav = os.path.join(odd, 'out put.wav')

failures = []


def run(args):
    program = [A.launcher, A.wine_prefix, A.modhost] if WINE else [A.modhost]
    return subprocess.run(program + args, capture_output=True, text=True, timeout=120)


DEBUGGER = r'(\{ printf .*winedbg .*)' if WINE else r'(gdb .*)'


def offered(args):
    """The debug: line of a validate report."""
    m = re.search(r'^      debug:    ' + DEBUGGER + '$', run(args).stdout, re.M)
    return m.group(1) if m else None


def printed(args):
    """The line --debug prints first, on stderr (the launcher prints it after the output)."""
    r = run(args)
    m = re.search(r'^modhost: debug: ' + DEBUGGER + '$', r.stderr + r.stdout, re.M)
    return m.group(1) if m else None


# Each case: its name, how it gets its line, where gdb must stop (the breakpoint it reports).
CASES = [
    ('crash offers a line stopped at the fault',
     lambda: offered(['validate', A.crashes, '--seed', '1', '--only', 'process.finite']),
     r'Breakpoint 1, \(anonymous namespace\)::Module::Produce .* at [^\n]*crashes_in_process\.cpp:10'),
    ('process.realtime offers a line stopped at the call',
     lambda: offered(['validate', A.allocates, '--seed', '1', '--only', 'process.realtime']),
     r'Breakpoint 1, [^\n]*Produce [^\n]* at [^\n]*allocates_in_process\.cpp:[0-9]+'),
    ('validate --debug prints a line stopped in makeModule',
     lambda: printed(['validate', A.crashes, '--seed', '1', '--only', 'process.finite', '--debug']),
     r'Breakpoint 1, [^\n]*makeModule'),
    ('a path with a space and a quote survives',
     lambda: offered(['validate', odd_crashes, '--seed', '7', '--only', 'process.block_size']),
     r'Breakpoint 1, \(anonymous namespace\)::Module::Produce .* at [^\n]*crashes_in_process\.cpp:10'),
    ('render --debug prints a line stopped in makeModule',
     lambda: printed(['render', odd_crashes, '--set', 'In=5', '--length', '0.1', '--out', 'Out=' + out_wav,
                      '--debug']),
     r'Breakpoint 1, [^\n]*makeModule'),
]

if WINE:  # winedbg stops in the DLL's entry point, which it finds by its exports
    CASES = [(name, line_of, r'Stopped on breakpoint 1 at 0x[0-9a-f]+ makeModule in crashes') for name, line_of, _ in CASES
             if 'realtime' not in name]

for name, line_of, stop in CASES:
    line = line_of()
    if not line:
        failures.append(f'{name}: no debugger line')
        continue
    if WINE:  # its input after the breakpoint: where it stopped, then the end of it all
        r = subprocess.run(['/bin/sh', '-c', line], input='bt\nkill\nquit\n', capture_output=True, text=True,
                           timeout=300)
    else:  # batch mode: gdb runs the commands, shows where it stopped, and ends the program
        batch = line.replace('gdb -q ', 'gdb -q -batch ', 1).replace(' -ex run ', ' -ex run -ex bt ', 1)
        r = subprocess.run(['/bin/sh', '-c', batch], capture_output=True, text=True, timeout=300)
    if not re.search(stop, r.stdout):
        failures.append(f'{name}: gdb did not stop there\n  line: {line}\n  output: {r.stdout[-2000:]}{r.stderr[-1000:]}')

# --debug refuses what is not one check on one plug-in.
r = run(['validate', A.crashes, '--debug'])
if r.returncode != 2 or 'runs one check on one plug-in' not in r.stderr + r.stdout:
    failures.append(f'validate --debug without --only: status {r.returncode}, {r.stderr!r}')

for f in failures:
    print('FAIL', f)
print(f'{len(CASES) + 1 - len(failures)} of {len(CASES) + 1} cases passed')
sys.exit(1 if failures else 0)

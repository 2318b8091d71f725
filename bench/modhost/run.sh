#!/bin/sh
# modhost bench on the mixer as we report it (docs/speed.md): the Linux library with the Linux
# modhost and the Windows DLL with modhost.exe under Wine, the same Release flags, at 48000 Hz
# and blocks of 64 and 256, on one pinned core, five runs each in turn, the medians of the runs'
# figures as a table.
#
#   bash bench/modhost/run.sh [core] [linux build dir] [windows build dir]
#
# The Linux build is a Release one: cmake --preset linux-i686 -B build/linux-i686-release
# -DCMAKE_BUILD_TYPE=Release -DSE_BUILD_TESTS=OFF -DSE_BUILD_BENCH=OFF, then cmake --build
# build/linux-i686-release --target modhost mixer4; the Windows build is the windows-i686 preset's.
set -eu
cd "$(dirname "$0")/../.."
core=${1:-2}
linux=${2:-build/linux-i686-release}
windows=${3:-build/windows-i686}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for round in 1 2 3 4 5; do
  for block in 64 256; do
    taskset -c "$core" "$linux/tools/modhost/modhost" bench "$linux/mixer4/mixer4.so" \
      --block "$block" --calls 100000 --json > "$out/linux-$block-$round.json"
    taskset -c "$core" cmake/wine-launcher "$PWD/$windows/wine" "$windows/tools/modhost/modhost.exe" bench \
      "$PWD/$windows/mixer4/mixer4.dll" --block "$block" --calls 100000 --json > "$out/windows-$block-$round.json"
  done
done
python3 - "$out" <<'PY'
import glob, json, os, statistics, sys
out = sys.argv[1]
print('| Library | Block | State | Calls | min | median | 99th % | max | mean | median, share of the budget |')
print('|---|---|---|---|---|---|---|---|---|---|')
for platform, name in (('linux', 'Linux `mixer4.so`'), ('windows', 'Windows `mixer4.dll` (Wine)')):
    for block in (64, 256):
        docs = [json.load(open(f)) for f in sorted(glob.glob(os.path.join(out, f'{platform}-{block}-*.json')))]
        for state in ('awake', 'asleep'):
            runs = [d[state]['process'] for d in docs]
            if runs[0]['us'] is None:
                continue
            med = {k: statistics.median(r['us'][k] for r in runs) for k in ('min', 'median', 'p99', 'max', 'mean')}
            share = statistics.median(r['share']['median'] for r in runs)
            calls = statistics.median(r['calls'] for r in runs)
            print(f"| {name} | {block} | {state} | {calls:g} | " +
                  ' | '.join(f'{med[k]:.3f}' for k in ('min', 'median', 'p99', 'max', 'mean')) +
                  f' | {share * 100:.4f} % |')
        blk = statistics.median(d['asleep']['block']['us']['mean'] for d in docs)
        print(f'| {name} | {block} | asleep, each block | {docs[0]["asleep"]["blocks"]} | | | | | {blk:.5f} | |')
for platform in ('linux', 'windows'):
    docs = [json.load(open(f)) for f in sorted(glob.glob(os.path.join(out, f'{platform}-*.json')))]
    c = docs[0]['clock']
    span = statistics.median(d['clock']['empty_span_us'] for d in docs)
    print(f"{platform}: clock {c['name']}, a tick {c['tick_us']:g} µs, an empty span {span:g} µs (median of the runs)")
PY

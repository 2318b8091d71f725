#!/bin/sh
# The mixer benchmark as we report it: the Linux library and the Windows DLL (under Wine),
# each with its AVX and its SSE2 kernel, on one pinned core, ten repetitions, medians.
#
#   bash bench/mixer4/run.sh [core] [more Google Benchmark options]
#
# Build first with scripts/build.sh (or the linux-i686 and windows-i686 presets). The core
# defaults to 2; pick one that nothing else keeps busy.
set -eu
cd "$(dirname "$0")/../.."
core=${1:-2}
[ $# -gt 0 ] && shift
extra="$*"
options="--benchmark_filter=BM_ --benchmark_repetitions=10 --benchmark_report_aggregates_only=true --benchmark_min_time=0.2"

run() {  # label, command...
  label=$1
  shift
  echo "=== $label"
  # shellcheck disable=SC2086
  "$@" $options $extra 2>&1 | grep -E '^(kernel|library)|_median' |
    sed -E 's/_median//; s/ +[0-9.]+ ns +[0-9.]+ ns +[0-9]+//; s/ +items_per_second=[^ ]+//'
}

linux=build/linux-i686/bench/mixer4/mixer4_bench
windows=build/windows-i686/bench/mixer4/mixer4_bench.exe
for kernel in avx sse2; do
  export MIXER4_KERNEL=$kernel  # "avx" leaves the choice to the processor
  run "Linux mixer4.so, $kernel" taskset -c "$core" "$linux"
  run "Windows mixer4.dll under Wine, $kernel" \
    taskset -c "$core" cmake/wine-launcher "$PWD/build/windows-i686/wine" "$windows"
done

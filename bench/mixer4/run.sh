#!/bin/sh
# The mixer benchmark as we report it: the Linux library and the Windows DLL (under Wine),
# each with its AVX and its SSE2 kernel, on one pinned core, ten repetitions in random order,
# medians, and for each a table of ns per sample and the speed-up over the x87 loop.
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
options="--benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.05"

# The medians as a table: "mixer / x87 (speed-up)" per function and block size, the speed-up
# measured with the x87 loop run in between, and the mixer's time just after the x87 loop over
# its time just after itself (same iterations).
table() {
  awk '
    /^(kernel|library):/ { print; next }
    match($0, /^BM_[A-Za-z0-9]+\/Process[A-Za-z]+\/[0-9]+/) {
      if ($0 !~ /_median/) next
      split(substr($0, RSTART, RLENGTH), k, "/")
      row = k[1]; fn = k[2]; n = k[3]
      for (i = 1; i <= NF; ++i) {
        if ($i ~ /^ns_per_sample=/) { sub(/.*=/, "", $i); ns[row, fn, n] = $i }
        if ($i ~ /^speedup=/) { sub(/.*=/, "", $i); up[row, fn, n] = $i }
        if ($i ~ /^after_x87=/) { sub(/.*=/, "", $i); after[fn, n] = $i }
        if ($i ~ /^subnormal_cost=/) { sub(/.*=/, "", $i); sub_cost = $i }
      }
    }
    END {
      n_sizes = split("1 4 16 64 256 1024 4096", sizes, " ")
      header = "| Function |"; rule = "|---|"
      for (s = 1; s <= n_sizes; ++s) { header = header " " sizes[s] " |"; rule = rule "---|" }
      print header
      print rule
      split("ProcessExponential ProcessLinear", fns, " ")
      for (f = 1; f <= 2; ++f) {
        line = "| " fns[f] ": mixer / x87 |"
        for (s = 1; s <= n_sizes; ++s) {
          m = ns["BM_Mix", fns[f], sizes[s]]; x = ns["BM_X87", fns[f], sizes[s]]
          line = line sprintf(" %.2f / %.2f (%.2f×) |", m, x, m > 0 ? x / m : 0)
        }
        print line
      }
      for (f = 1; f <= 2; ++f) {
        line = "| " fns[f] ", x87 in between |"
        for (s = 1; s <= n_sizes; ++s) line = line sprintf(" %.2f× |", up["BM_MixBesideX87", fns[f], sizes[s]])
        print line
      }
      for (f = 1; f <= 2; ++f) {
        line = "| " fns[f] ", time after x87 / after itself |"
        for (s = 1; s <= n_sizes; ++s) line = line sprintf(" %.3f |", after[fns[f], sizes[s]])
        print line
      }
      if (sub_cost != "") printf "subnormal inputs / normal inputs (exponential, 1024): %.3f\n", sub_cost
    }'
}

run() {  # label, command...
  label=$1
  shift
  echo "=== $label"
  # shellcheck disable=SC2086
  "$@" $options $extra 2>&1 | table
}

linux=build/linux-i686/bench/mixer4/mixer4_bench
windows=build/windows-i686/bench/mixer4/mixer4_bench.exe
for kernel in avx sse2; do
  export MIXER4_KERNEL=$kernel  # "avx" leaves the choice to the processor
  run "Linux mixer4.so, $kernel" taskset -c "$core" "$linux"
  run "Windows mixer4.dll under Wine, $kernel" \
    taskset -c "$core" cmake/wine-launcher "$PWD/build/windows-i686/wine" "$windows"
done

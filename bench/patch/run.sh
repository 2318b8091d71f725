#!/bin/sh
# The patch benchmark as we report it: the Linux libraries and the Windows DLLs (under Wine),
# on one pinned core, five repetitions in random order, medians, as a table of milliseconds per
# second of audio, the host's own share and the silent patch against the playing one.
#
#   bash bench/patch/run.sh [core] [more Google Benchmark options]
#
# Build first with scripts/build.sh (or the linux-i686 and windows-i686 presets).
set -eu
cd "$(dirname "$0")/../.."
core=${1:-2}
[ $# -gt 0 ] && shift
extra="$*"
options="--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
  --benchmark_report_aggregates_only=true"

table() {
  awk '
    match($0, /^BM_[A-Za-z]+\/[0-9]+_median/) {
      split(substr($0, RSTART, RLENGTH), k, "/")
      state = k[1]; sub(/^BM_/, "", state); n = k[2]; sub(/_median/, "", n)
      t = $2; unit = $3
      ms = unit == "us" ? t / 1000 : unit == "ns" ? t / 1e6 : t
      time[state, n] = ms
      for (i = 1; i <= NF; ++i)
        if ($i ~ /^host_share=/) { v = $i; sub(/.*=/, "", v); share[state, n] = v }
    }
    END {
      print "| Block | all play: ms per s (host share) | a quarter play | all silent | silent / all play |"
      print "|---|---|---|---|---|"
      split("64 256 1024", sizes, " ")
      for (s = 1; s <= 3; ++s) {
        n = sizes[s]
        printf "| %s | %.2f (%.1f %%) | %.2f (%.1f %%) | %.3f | %.2f %% |\n", n,
          time["AllPlay", n], 100 * share["AllPlay", n],
          time["QuarterPlay", n], 100 * share["QuarterPlay", n],
          time["AllSilent", n], 100 * time["AllSilent", n] / time["AllPlay", n]
      }
    }'
}

run() {  # label, command...
  label=$1
  shift
  echo "=== $label"
  # shellcheck disable=SC2086
  "$@" $options $extra 2>&1 | table
}

run "Linux (voice.so, mixer4.so)" taskset -c "$core" build/linux-i686/bench/patch/patch_bench
run "Windows DLLs under Wine (voice.dll, mixer4.dll)" \
  taskset -c "$core" cmake/wine-launcher "$PWD/build/windows-i686/wine" "$PWD/build/windows-i686/bench/patch/patch_bench.exe"

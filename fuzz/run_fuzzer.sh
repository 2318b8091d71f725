#!/usr/bin/env bash
# run_fuzzer.sh <fuzzer> <seconds> <seed dir> <work dir>
# Runs one fuzzer for a bounded time from the seeds; new inputs go to <work dir>/corpus, a
# finding to <work dir>/crash-*, leak-* or timeout-*. Exits non-zero on any finding.
set -euo pipefail
fuzzer=$1 seconds=$2 seeds=$3 work=$4
rm -rf "$work"
mkdir -p "$work/corpus"
export TMPDIR="$work"  # scratch files of a fuzzer stay with its run
# A smaller quarantine keeps each run near 70 MB instead of 450 (several run side by side).
export ASAN_OPTIONS="quarantine_size_mb=16:${ASAN_OPTIONS:-}:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:print_stacktrace=1:halt_on_error=1"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds"

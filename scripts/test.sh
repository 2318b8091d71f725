#!/usr/bin/env bash
# Every test: installs what it needs, then builds and runs the plain i686 suite (with its
# memcheck runs), the sanitizer suite, the fuzzers (boundary and file) for a bounded time each, the
# Windows suite (the DLLs and the same tests, run under Wine), the reproducibility check of
# the DLLs (two builds in two places, the same bytes), and the module SDK (tests/sdk).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
status=0
for preset in linux-i686 linux-i686-asan linux-i686-fuzz windows-i686; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" || status=1
done
# Two builds of the DLLs in two places give the same bytes.
echo "=== reproducible DLLs"
bash scripts/check-reproducible.sh || status=1
# The module SDK installed from the two builds, and projects that modhost new writes on it,
# built and tested outside the tree.
echo "=== sdk"
bash tests/sdk/test_sdk.sh || status=1
# The Windows tests leave a wineserver behind for a minute; stop it now.
WINEPREFIX="$PWD/build/windows-i686/wine" wineserver -k 2>/dev/null || true
exit $status

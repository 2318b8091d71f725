#!/usr/bin/env bash
# The steps of .github/workflows/ci.yml, one per run: packages (Debian 12's, as root),
# linux-i686, linux-i686-asan, windows-i686 (configure, build, test with a JUnit report in
# build/<preset>/junit.xml), summary (a Markdown table of those reports).
# MODULE_SDK_DIR names the module SDK; without it the presets' own place of it is used.
set -euo pipefail
cd "$(dirname "$0")/.."

configure() {
  local args=() toolchain=toolchain-linux-i686.cmake
  [ "$1" = windows-i686 ] && toolchain=toolchain-mingw-i686.cmake
  if [ -n "${MODULE_SDK_DIR:-}" ]; then
    args=(-DSEFrame_DIR="$MODULE_SDK_DIR/lib/cmake/SEFrame" -DCMAKE_TOOLCHAIN_FILE="$MODULE_SDK_DIR/cmake/$toolchain")
  fi
  cmake --preset "$1" "${args[@]}"
}

case "${1:-}" in
  packages)
    dpkg --add-architecture i386
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      ca-certificates cmake ninja-build g++ g++-multilib python3 binutils \
      g++-mingw-w64-i686-posix wine wine32:i386 libc6-dbg:i386
    ;;
  linux-i686 | linux-i686-asan | windows-i686)
    configure "$1"
    cmake --build --preset "$1"
    ctest --preset "$1" --output-junit "$PWD/build/$1/junit.xml"
    ;;
  summary)
    /usr/bin/python3 - build/*/junit.xml <<'PY'
import os, sys, xml.etree.ElementTree as ET
print("| build | passed | failed | skipped (waived, or no reference yet) |")
print("|---|---|---|---|")
bad = []
for path in sys.argv[1:]:
    if not os.path.exists(path):
        continue
    preset = os.path.basename(os.path.dirname(path))
    cases = ET.parse(path).getroot().iter("testcase")
    counts = {"run": 0, "fail": 0, "notrun": 0}
    for case in cases:
        status = case.get("status", "run")
        failed = case.find("failure") is not None
        key = "fail" if failed else ("notrun" if status in ("notrun", "disabled") else "run")
        counts[key] += 1
        if failed:
            bad.append(f"{preset}: {case.get('name')}")
    print(f"| {preset} | {counts['run']} | {counts['fail']} | {counts['notrun']} |")
for name in bad:
    print(f"\n- failed: `{name}`")
PY
    ;;
  *)
    echo "usage: ci/steps.sh packages|linux-i686|linux-i686-asan|windows-i686|summary" >&2
    exit 2
    ;;
esac

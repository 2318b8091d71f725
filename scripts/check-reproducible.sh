#!/usr/bin/env bash
# The DLLs build byte for byte the same in two places: once in this tree (build/repro-a) and
# once from a copy of its files in a temporary directory elsewhere, each with the DLLs-only
# preset (windows-i686-dlls). The DLLs and their debug files must be identical.
set -euo pipefail
cd "$(dirname "$0")/.."
other=$(mktemp -d)
trap 'rm -rf "$other"' EXIT

# The tree's files as they are now (tracked, and new ones not ignored).
mkdir "$other/src"
git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$other/src"

build() {  # source dir, build dir
  cmake -S "$1" --preset windows-i686-dlls -B "$2" --fresh >/dev/null
  cmake --build "$2" -j "${JOBS:-6}" --target mixer4 chanmap >/dev/null
}
build . build/repro-a
(cd "$other/src" && build . "$other/build")

status=0
for f in mixer4/mixer4.dll mixer4/mixer4.dll.debug chanmap/chanmap.dll chanmap/chanmap.dll.debug; do
  if cmp -s "build/repro-a/$f" "$other/build/$f"; then
    echo "same: $(sha256sum "build/repro-a/$f" | cut -c1-16)  $f"
  else
    echo "DIFFERENT: $f (build/repro-a and $other/build)" >&2
    status=1
  fi
done
exit $status

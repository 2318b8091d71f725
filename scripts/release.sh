#!/usr/bin/env bash
# The release archive for Windows users:
#   dist/release/semodules-<version>-win32.zip
# with the two DLLs that scripts/build.sh installed into dist/windows-i686, INSTALL.txt (from
# scripts/release/INSTALL.txt), LICENSE, CHANGELOG.md and SHA256SUMS. The text files get
# Windows line ends. Two runs give the same bytes: fixed times, fixed order, fixed modes.
# The version is the project's (CMakeLists.txt, project(... VERSION ...)).
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(semodules VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no project version in CMakeLists.txt" >&2; exit 1; }
for dll in mixer4 chanmap; do
  [ -f "dist/windows-i686/$dll.dll" ] ||
    { echo "release.sh: dist/windows-i686/$dll.dll is missing: run scripts/build.sh first" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
cp dist/windows-i686/mixer4.dll dist/windows-i686/chanmap.dll "$stage/"
sed "s/@VERSION@/$version/g" scripts/release/INSTALL.txt >"$stage/INSTALL.in"
crlf "$stage/INSTALL.in" "$stage/INSTALL.txt"
rm "$stage/INSTALL.in"
crlf LICENSE "$stage/LICENSE"
crlf CHANGELOG.md "$stage/CHANGELOG.md"
files="mixer4.dll chanmap.dll INSTALL.txt LICENSE CHANGELOG.md"
(cd "$stage" && sha256sum $files >SHA256SUMS)

mkdir -p dist/release
archive="dist/release/semodules-$version-win32.zip"
# shellcheck disable=SC2086
/usr/bin/python3 - "$stage" "$archive" $files SHA256SUMS <<'PY'
import os, sys, zipfile
stage, archive, names = sys.argv[1], sys.argv[2], sys.argv[3:]
with zipfile.ZipFile(archive + ".tmp", "w") as z:
    for name in names:
        info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0          # MS-DOS attributes: the same on every machine
        info.external_attr = 0x20       # archive bit
        with open(os.path.join(stage, name), "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
os.replace(archive + ".tmp", archive)
PY
echo "$archive: $(wc -c <"$archive") bytes, sha256 $(sha256sum "$archive" | cut -d' ' -f1)"

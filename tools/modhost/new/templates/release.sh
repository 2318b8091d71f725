#!/usr/bin/env bash
# @NAME@'s release archive for Windows users: dist/@NAME@-<version>-win32.zip, with the DLL of
# the windows-i686 build (Release, stripped), INSTALL.txt, LICENSE and SHA256SUMS. The text
# files get Windows line ends. Two runs give the same bytes: fixed times, order and modes. The
# version is the project's (CMakeLists.txt, project(... VERSION ...)).
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(@NAME@ VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no project version in CMakeLists.txt" >&2; exit 1; }
dll=build/windows-i686/@NAME@.dll
[ -f "$dll" ] || { echo "release.sh: $dll is missing: build the windows-i686 preset first" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
cp "$dll" "$stage/"
cat >"$stage/INSTALL.in" <<TEXT
@CLASS@ $version, a module for the (32-bit) host.

Copy @NAME@.dll into the folder the host scans for modules, then start the host again:
the module appears as "@CLASS@". SHA256SUMS holds the files' checksums.
TEXT
crlf "$stage/INSTALL.in" "$stage/INSTALL.txt"
rm "$stage/INSTALL.in"
crlf LICENSE "$stage/LICENSE"
files="@NAME@.dll INSTALL.txt LICENSE"
(cd "$stage" && sha256sum $files >SHA256SUMS)

mkdir -p dist
archive="dist/@NAME@-$version-win32.zip"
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

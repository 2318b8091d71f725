#!/usr/bin/env bash
# The release, made from the commit HEAD and from nothing else, into dist/release/:
#   semodules-<version>-win32.zip        mixer4.dll, chanmap.dll, INSTALL.txt, LICENSE,
#                                        CHANGELOG.md, BUILDINFO.txt, SHA256SUMS: what users get
#   semodules-<version>-win32-debug.zip  mixer4.dll.debug, chanmap.dll.debug, BUILDINFO.txt:
#                                        what reads a user's crash address (the DLLs' debug
#                                        links name these files); it unpacks into the same
#                                        folder as the first (docs/reliability.md)
#   SHA256SUMS                           the two archives' checksums, to publish beside them
# In order:
#  1. refuse a tree with changes (a tracked file changed, or a new file that is not ignored):
#     what would be released is then not HEAD;
#  2. refuse a version (project(semodules VERSION ...) in CMakeLists.txt) that has no entry
#     "## [<version>] - <date>" in CHANGELOG.md;
#  3. build the DLLs from HEAD's own files (git archive) in a temporary directory, with the
#     windows-i686-dlls preset: nothing in dist/ or build/ goes into the release;
#  4. check exactly the files to be packed: each DLL's surface, header and entry path
#     (tests/dlls/check_release_dll.cmake) and each debug file against its DLL's debug link;
#     anything else refuses the release;
#  5. BUILDINFO.txt: the commit, its date, and the compiler, binutils, mingw-w64 and CMake that
#     made the DLLs;
#  6. the archives: text files with Windows line ends, SHA256SUMS too (sha256sum -c reads it,
#     and so does the PowerShell line in INSTALL.txt), fixed order and attributes, every entry
#     dated SOURCE_DATE_EPOCH when it is set and HEAD's commit date otherwise. Two runs on one
#     commit with the same tools give the same bytes.
# Then it prints how to tag the release (README.md, "Making the release").
set -euo pipefail
cd "$(dirname "$0")/.."
say() { echo "release.sh: $*" >&2; }

# 1. A clean tree.
git rev-parse --verify -q HEAD >/dev/null || { say "not a git checkout with a commit"; exit 1; }
changes=$(git status --porcelain --untracked-files=normal)
if [ -n "$changes" ]; then
  say "the tree has changes, so HEAD is not what would be released; commit or remove them:"
  printf '%s\n' "$changes" | head -20 >&2
  exit 1
fi
commit=$(git rev-parse HEAD)

# 2. The version and its CHANGELOG entry.
version=$(sed -n 's/^project(semodules VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { say "no project version in CMakeLists.txt"; exit 1; }
grep -q "^## \[$version\] - [0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}$" CHANGELOG.md ||
  { say "CHANGELOG.md has no entry \"## [$version] - YYYY-MM-DD\" for version $version"; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}
[[ "$epoch" =~ ^[0-9]+$ ]] || { say "SOURCE_DATE_EPOCH is not a number of seconds: $epoch"; exit 1; }

# 3. The DLLs, built from HEAD's files.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/stage" "$work/debug"
git archive --format=tar HEAD | tar -xf - -C "$work/src"
echo "release.sh: building the DLLs of $commit in $work" >&2
(cd "$work/src" &&
  cmake --preset windows-i686-dlls -B "$work/build" --fresh >"$work/configure.log" 2>&1 &&
  cmake --build "$work/build" -j "${JOBS:-6}" --target mixer4 chanmap >"$work/build.log" 2>&1) ||
  { say "the build failed:"; tail -30 "$work/configure.log" "$work/build.log" >&2 2>/dev/null; exit 1; }
for dll in mixer4 chanmap; do
  cp "$work/build/$dll/$dll.dll" "$work/stage/"
  cp "$work/build/$dll/$dll.dll.debug" "$work/debug/"
done

# 4. Exactly those files, checked.
objdump=i686-w64-mingw32-objdump
for dll in mixer4 chanmap; do
  # (check_release_dll.cmake finds the symbols in <dll>.debug beside the DLL.)
  cp "$work/debug/$dll.dll.debug" "$work/stage/"
  if ! cmake -DOBJDUMP="$objdump" -DDLL="$work/stage/$dll.dll" \
       -P "$work/src/tests/dlls/check_release_dll.cmake" >"$work/check-$dll.log" 2>&1; then
    say "$dll.dll fails the checks of a shipped DLL:"
    cat "$work/check-$dll.log" >&2
    exit 1
  fi
  rm "$work/stage/$dll.dll.debug"
  /usr/bin/python3 "$work/src/scripts/release/debuglink.py" "$work/stage/$dll.dll" \
    "$work/debug/$dll.dll.debug" || exit 1
done

# 5. What made them.
first_line() { "$@" 2>/dev/null | head -n 1; }
package() { dpkg-query -W -f='${Package} ${Version}' "$1" 2>/dev/null || echo "$1 (no package information)"; }
mingw=$(echo '#include <_mingw.h>' | i686-w64-mingw32-gcc-posix -E -dM -x c - |
  awk '$2 == "__MINGW64_VERSION_MAJOR" { a = $3 } $2 == "__MINGW64_VERSION_MINOR" { b = $3 }
       $2 == "__MINGW64_VERSION_BUGFIX" { c = $3 } END { if (a != "") print a "." b "." c }')
buildinfo() {
  cat <<EOF
semodules $version for Windows (32-bit), made by scripts/release.sh

commit      $commit
commit date $(git log -1 --format=%cI HEAD)
built from  a clean checkout of that commit, preset windows-i686-dlls
compiler    $(first_line i686-w64-mingw32-g++-posix --version)
            $(package g++-mingw-w64-i686-posix)
binutils    $(first_line i686-w64-mingw32-ld --version)
            $(package binutils-mingw-w64-i686)
mingw-w64   ${mingw:-unknown} (headers and import libraries)
            $(package mingw-w64-i686-dev)
cmake       $(first_line cmake --version)
EOF
}

# 6. The archives.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
buildinfo >"$work/BUILDINFO.in"
crlf "$work/BUILDINFO.in" "$work/stage/BUILDINFO.txt"
cp "$work/stage/BUILDINFO.txt" "$work/debug/"
sed "s/@VERSION@/$version/g" "$work/src/scripts/release/INSTALL.txt" >"$work/INSTALL.in"
crlf "$work/INSTALL.in" "$work/stage/INSTALL.txt"
crlf "$work/src/LICENSE" "$work/stage/LICENSE"
crlf "$work/src/CHANGELOG.md" "$work/stage/CHANGELOG.md"
files="mixer4.dll chanmap.dll INSTALL.txt LICENSE CHANGELOG.md BUILDINFO.txt"
debug_files="mixer4.dll.debug chanmap.dll.debug BUILDINFO.txt"
# shellcheck disable=SC2086
(cd "$work/stage" && sha256sum $files | sed 's/$/\r/' >SHA256SUMS)

mkdir -p dist/release
zip() {  # folder, archive, names...
  /usr/bin/python3 - "$epoch" "$@" <<'PY'
import os, sys, time, zipfile
epoch, folder, archive, names = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
# Zip times have no zone and begin in 1980: the UTC time of the date, from 1980 on.
when = time.gmtime(max(epoch, 315532800))[:6]
with zipfile.ZipFile(archive + ".tmp", "w") as z:
    for name in names:
        info = zipfile.ZipInfo(name, date_time=when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0          # MS-DOS attributes: the same on every machine
        info.external_attr = 0x20       # archive bit
        with open(os.path.join(folder, name), "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
os.replace(archive + ".tmp", archive)
PY
}
archive="semodules-$version-win32.zip"
debug_archive="semodules-$version-win32-debug.zip"
# shellcheck disable=SC2086
zip "$work/stage" "dist/release/$archive" $files SHA256SUMS
# shellcheck disable=SC2086
zip "$work/debug" "dist/release/$debug_archive" $debug_files
(cd dist/release && sha256sum "$archive" "$debug_archive" >SHA256SUMS)

for a in "$archive" "$debug_archive"; do
  echo "dist/release/$a: $(wc -c <"dist/release/$a") bytes, sha256 $(sha256sum "dist/release/$a" | cut -d' ' -f1)"
done
echo "commit $commit; to tag it: git tag -a v$version -m \"semodules $version\" $commit"

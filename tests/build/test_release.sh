#!/usr/bin/env bash
# scripts/release.sh on a repository of this tree's files (tracked, and new ones not ignored),
# committed in a scratch folder:
#   test_release.sh refusals <source dir> <scratch dir>
#     a changed file, a new file and a version without its CHANGELOG entry are refused before
#     anything is built, and nothing is written; a 10-byte text file named mixer4.dll fails
#     the checks of a shipped DLL (tests/dlls/check_release_dll.cmake);
#   test_release.sh release <source dir> <scratch dir>
#     the clean tree gives both archives: their files check against SHA256SUMS, every entry is
#     dated with the commit, BUILDINFO.txt names the commit, and the debug files are the ones
#     the DLLs' debug links name.
set -euo pipefail
mode=$1 src=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch/repo"
repo=$scratch/repo
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$repo"
cd "$repo"
commit() { git -c user.name=test -c user.email=test@example.invalid commit -q "$@"; }
git init -q
git add -A
commit -m "the tree"
fail() { echo "FAILED: $*" >&2; exit 1; }

refused() {  # what, part of the expected message
  local out
  if out=$(bash scripts/release.sh 2>&1); then fail "$1: release.sh succeeded"; fi
  grep -qF "$2" <<<"$out" || fail "$1: release.sh said: $out"
  [ ! -e dist/release ] || fail "$1: dist/release was written"
  echo "refused: $1"
}

case $mode in
refusals)
  echo "one more line" >>README.md
  refused "a changed file" "the tree has changes"
  git checkout -q README.md
  touch stray.txt
  refused "a new file" "the tree has changes"
  rm stray.txt
  sed -i 's/^project(semodules VERSION [0-9.]*/project(semodules VERSION 9.9.9/' CMakeLists.txt
  commit -am "a version without its entry"
  refused "a version without its CHANGELOG entry" "no entry \"## [9.9.9] - YYYY-MM-DD\""
  git reset -q --hard HEAD~1
  printf 'not a DLL\n' >"$scratch/mixer4.dll"
  [ "$(wc -c <"$scratch/mixer4.dll")" -eq 10 ]
  if cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL="$scratch/mixer4.dll" \
       -P tests/dlls/check_release_dll.cmake >"$scratch/check.log" 2>&1; then
    fail "a text file named mixer4.dll passed the checks of a shipped DLL"
  fi
  echo "refused: a 10-byte text file named mixer4.dll ($(grep -m1 -o 'neither a 32-bit x86 DLL[^"]*\|failed ([0-9]*)' "$scratch/check.log" || echo refused))"
  ;;
release)
  bash scripts/release.sh >"$scratch/release.log" 2>&1 || { cat "$scratch/release.log"; fail "release.sh"; }
  version=$(sed -n 's/^project(semodules VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  head=$(git rev-parse HEAD)
  for a in win32 win32-debug; do
    [ -f "dist/release/semodules-$version-$a.zip" ] || fail "no semodules-$version-$a.zip"
  done
  (cd dist/release && sha256sum -c --quiet SHA256SUMS) || fail "the archives' SHA256SUMS"
  mkdir "$scratch/unpacked"
  unzip -q "dist/release/semodules-$version-win32.zip" -d "$scratch/unpacked"
  unzip -q -o "dist/release/semodules-$version-win32-debug.zip" -d "$scratch/unpacked"
  (cd "$scratch/unpacked" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS in the archive"
  grep -q $'\r$' "$scratch/unpacked/SHA256SUMS" || fail "SHA256SUMS without Windows line ends"
  grep -q "^commit      $head" "$scratch/unpacked/BUILDINFO.txt" || fail "BUILDINFO.txt names no commit"
  for dll in mixer4 chanmap; do
    python3 scripts/release/debuglink.py "$scratch/unpacked/$dll.dll" \
      "$scratch/unpacked/$dll.dll.debug" || fail "$dll.dll.debug"
  done
  want=$(TZ=UTC git log -1 --format=%cd --date=format-local:'%Y-%m-%d %H:%M' HEAD)
  for a in win32 win32-debug; do
    python3 - "dist/release/semodules-$version-$a.zip" "$want" <<'PY' || fail "entry dates of $a"
import sys, zipfile
archive, want = sys.argv[1], sys.argv[2]
for info in zipfile.ZipFile(archive).infolist():
    got = "%04d-%02d-%02d %02d:%02d" % info.date_time[:5]
    if got != want:
        sys.exit(f"{archive}: {info.filename} dated {got}, the commit {want}")
PY
  done
  echo "released: $(tail -3 "$scratch/release.log" | tr '\n' ' ')"
  ;;
*) fail "unknown mode $mode" ;;
esac

#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Safe to run again: it returns at once when everything is already there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  cmake ninja-build g++ g++-multilib clang-14 libclang-rt-14-dev
  libgtest-dev:i386 libbenchmark-dev:i386 libc6-dbg:i386
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386 googletest file dpkg-dev
  libsndfile1-dev:i386 libseccomp-dev:i386 libcli11-dev nlohmann-json3-dev
  valgrind gdb sox python3-numpy python3-mido
)

# Debian packages Google Benchmark and libsndfile for Linux only. The Windows build compiles
# them from the sources of Debian's own packages (the versions of libbenchmark-dev and
# libsndfile1-dev), unpacked with Debian's patches applied into /usr/local/src/<name>.
BENCHMARK_SRC=/usr/local/src/benchmark
SNDFILE_SRC=/usr/local/src/libsndfile

# fetch_debian_sources <source package> <folder> [<version>]: the package's sources (of that
# version, when one is given), unpacked into the folder; again when the version changes.
fetch_debian_sources() {
  local package=$1 dest=$2 version=${3:-}
  if [ -f "$dest/CMakeLists.txt" ] && { [ -z "$version" ] || [ "$(cat "$dest/.debian-version" 2>/dev/null)" = "$version" ]; }; then
    return 0
  fi
  echo "fetching the sources of Debian's $package package into $dest"
  local tmp suite
  tmp=$(mktemp -d)
  chmod 755 "$tmp"  # apt downloads as its own user
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  # A private apt configuration holding the source index: the machine's own sources stay as
  # they are.
  mkdir -p "$tmp/parts" "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/src"
  : >"$tmp/sources.list"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: $suite $suite-updates" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" \
    >"$tmp/parts/debian-src.sources"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian-security" \
    "Suites: $suite-security" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" >"$tmp/parts/debian-security-src.sources"
  local apt=(apt-get -qq -o "Dir::Etc::SourceList=$tmp/sources.list"
             -o "Dir::Etc::SourceParts=$tmp/parts" -o "Dir::State::Lists=$tmp/lists"
             -o "Dir::Cache=$tmp/cache")
  "${apt[@]}" update
  # (With a version: that of the binary package installed here, so that both builds use the
  # same code.)
  # apt checks the files against the signed index; dpkg-source, without Debian's keyring,
  # says that it cannot check the uploader's signature.
  (cd "$tmp/src" && "${apt[@]}" source --download-only "$package${version:+=$version}" 2>/dev/null &&
     dpkg-source -q -x ./*.dsc unpacked)
  [ -z "$version" ] || echo "$version" >"$tmp/src/unpacked/.debian-version"
  $SUDO mkdir -p "$(dirname "$dest")"
  $SUDO rm -rf "$dest"
  $SUDO cp -r "$tmp/src/unpacked" "$dest"
  rm -rf "$tmp"
}

# The installed version of a binary package (for its sources).
installed_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  missing=("${packages[@]}")
else
  for p in "${packages[@]}"; do
    name="${p%%:*}"; arch="${p#*:}"; [ "$arch" = "$p" ] && arch=""
    if [ -n "$arch" ]; then q="$name:$arch"; else q="$name"; fi
    if ! dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
fi

if [ "${#missing[@]}" -ne 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
fetch_debian_sources benchmark "$BENCHMARK_SRC"
fetch_debian_sources libsndfile "$SNDFILE_SRC" "$(installed_version libsndfile1-dev:i386)"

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
  libsndfile1-dev:i386 libcli11-dev nlohmann-json3-dev
  valgrind sox python3-numpy python3-mido
)

# Debian packages Google Benchmark for Linux only. The Windows build compiles it from the
# sources of Debian's own package (source package "benchmark", the version of
# libbenchmark-dev), unpacked with Debian's patches applied into BENCHMARK_SRC.
BENCHMARK_SRC=/usr/local/src/benchmark

fetch_benchmark_sources() {
  [ -f "$BENCHMARK_SRC/CMakeLists.txt" ] && return 0
  echo "fetching the sources of Debian's benchmark package into $BENCHMARK_SRC"
  local tmp suite
  tmp=$(mktemp -d)
  chmod 755 "$tmp"  # apt downloads as its own user
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  # A private apt configuration holding the source index: the machine's own sources stay as
  # they are.
  mkdir -p "$tmp/parts" "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/src"
  : >"$tmp/sources.list"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: $suite" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" \
    >"$tmp/parts/debian-src.sources"
  local apt=(apt-get -qq -o "Dir::Etc::SourceList=$tmp/sources.list"
             -o "Dir::Etc::SourceParts=$tmp/parts" -o "Dir::State::Lists=$tmp/lists"
             -o "Dir::Cache=$tmp/cache")
  "${apt[@]}" update
  # apt checks the files against the signed index; dpkg-source, without Debian's keyring,
  # says that it cannot check the uploader's signature.
  (cd "$tmp/src" && "${apt[@]}" source --download-only benchmark 2>/dev/null &&
     dpkg-source -q -x ./*.dsc unpacked)
  $SUDO mkdir -p "$(dirname "$BENCHMARK_SRC")"
  $SUDO rm -rf "$BENCHMARK_SRC"
  $SUDO cp -r "$tmp/src/unpacked" "$BENCHMARK_SRC"
  rm -rf "$tmp"
}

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
fetch_benchmark_sources

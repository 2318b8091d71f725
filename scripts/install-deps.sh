#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Safe to run again: it returns at once when all packages are already there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  cmake ninja-build g++ g++-multilib clang-14 libclang-rt-14-dev
  libgtest-dev:i386 libbenchmark-dev:i386 libc6-dbg:i386
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386 googletest file
  libsndfile1-dev:i386 libcli11-dev nlohmann-json3-dev
  valgrind sox python3-numpy python3-mido
)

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

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
$SUDO dpkg --add-architecture i386
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# The module SDK as a module's developer gets it. From the two builds of this tree
# (build/linux-i686 and build/windows-i686, built already), the SDK is installed into a staging
# folder and moved elsewhere: nothing in it may name this tree. Then the SDK's modhost writes an
# audio project and a MIDI project outside the repository, and each builds and passes its own
# tests with its presets: the audio one on linux-i686 and windows-i686 (its DLL under Wine), the
# MIDI one on linux-i686 and linux-i686-asan; one that uses every construct a module may use
# passes its tests on all three and validate at its top level on both targets, and each
# construct it may not use fails its build by name. About three minutes.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/se-sdk-test.XXXXXX")
cleanup() {
  for prefix in "$work"/projects/*/build/windows-i686/wine; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test_sdk: FAIL: $*" >&2; exit 1; }

for preset in linux-i686 windows-i686; do
  [ -f "$repo/build/$preset/CMakeCache.txt" ] || fail "build/$preset is not built"
  DESTDIR="$work/stage" cmake --install "$repo/build/$preset" --component sdk >/dev/null
done
mv "$work/stage$repo/dist/sdk" "$work/sdk"
rm -rf "$work/stage"
if grep -rl -- "$repo" "$work/sdk"; then fail "the SDK names the folder it was built in (above)"; fi
for file in lib/cmake/SEFrame/SEFrameConfig.cmake bin/linux-i686/modhost bin/windows-i686/modhost.exe \
            doc/writing-a-module.md frame/include/se/se_pins.h cmake/toolchain-mingw-i686.cmake; do
  [ -e "$work/sdk/$file" ] || fail "the SDK has no $file"
done

modhost="$work/sdk/bin/linux-i686/modhost"
mkdir -p "$work/projects"
"$modhost" new "$work/projects/tremolo" >/dev/null
"$modhost" new --midi "$work/projects/transpose-up" >/dev/null
if "$modhost" new "$work/projects/tremolo" 2>/dev/null; then fail "new wrote into a folder that is not empty"; fi
if grep -rl -- "$repo" "$work/projects"; then fail "a project names this tree (above)"; fi

build_and_test() {
  echo "--- $1: $2"
  (cd "$work/projects/$1" &&
   cmake --preset "$2" >/dev/null &&
   cmake --build --preset "$2" >/dev/null &&
   ctest --preset "$2") || fail "$1 on $2"
}
# A project's DLL is one the host takes: the two entry points, and only Windows' own DLLs.
check_surface() {
  local dll=$work/projects/$1/build/windows-i686/$1.dll surface
  surface=$(i686-w64-mingw32-objdump -p "$dll" | grep -E 'DLL Name|^\s+\[ *[0-9]+\] [A-Za-z]' | tr -s ' \t' ' ')
  [ "$surface" = " DLL Name: KERNEL32.dll
 DLL Name: msvcrt.dll
 [ 0] getModuleProperties
 [ 1] makeModule" ] || fail "$1.dll's imports and exports: $surface"
}
# A project's linux-i686-asan build is instrumented: its plug-in calls into both sanitizers.
check_sanitized() {
  local lib=$work/projects/$1/build/linux-i686-asan/$1.so undefined
  undefined=$(nm -D --undefined-only "$lib") || fail "$1 on linux-i686-asan: no $1.so"
  grep -q ' __asan_report_' <<<"$undefined" && grep -q ' __ubsan_handle_' <<<"$undefined" ||
    fail "$1 on linux-i686-asan: $1.so is built without AddressSanitizer and UBSan"
}
build_and_test tremolo linux-i686
build_and_test tremolo windows-i686
check_surface tremolo
build_and_test transpose-up linux-i686
build_and_test transpose-up linux-i686-asan
check_sanitized transpose-up

# The C++ a module may use (tests/sdk/every_construct.cpp: new and delete in every form,
# containers, strings, unique_ptr, static objects, stdio) builds on both targets and passes
# validate at its top level (3000 reloads: the static table's 64 KiB must go at each unload),
# and its static object's constructor has run at load (the about text is its work).
project=$work/projects/every_construct
"$modhost" new "$project" >/dev/null
cp "$repo/tests/sdk/every_construct.cpp" "$repo/tests/sdk/refused.cpp" "$project/"
cat >>"$project/CMakeLists.txt" <<'END'

# What a module cannot use, one library each (refused.cpp), built only when asked for.
foreach(construct THREAD MUTEX THREAD_LOCAL THROW TRY SYSTEM_THREAD)
  string(TOLOWER ${construct} name)
  se_add_plugin(refused_${name} FRAME_VERSION 2240 HANDLE_BYTES 12 SOURCES refused.cpp)
  target_compile_definitions(refused_${name} PRIVATE REFUSE_${construct})
  set_target_properties(refused_${name} frame_refused_${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endforeach()
END
build_and_test every_construct linux-i686
build_and_test every_construct linux-i686-asan
check_sanitized every_construct
build_and_test every_construct windows-i686
check_surface every_construct
wine_modhost() {
  "$work/sdk/cmake/wine-launcher" "$project/build/windows-i686/wine" \
    "$work/sdk/bin/windows-i686/modhost.exe" "$@"
}
for target in linux windows; do
  if [ $target = linux ]; then
    run=("$modhost") lib=$project/build/linux-i686/every_construct.so
  else
    run=(wine_modhost) lib=$project/build/windows-i686/every_construct.dll
  fi
  "${run[@]}" info "$lib" | grep -q "table of 16384 gains made at load" ||
    fail "every_construct on $target: the static object's constructor did not run at load"
  "${run[@]}" validate --level 10 "$lib" >"$work/validate.txt" 2>&1 ||
    fail "every_construct on $target: validate --level 10: $(cat "$work/validate.txt")"
  grep -q "over 3000 cycles" "$work/validate.txt" ||
    fail "every_construct on $target: no 3000 reloads"
  # Out of memory in Open: the nothrow new answers null, then a vector stops with the report.
  if out=$(EVERY_CONSTRUCT_OUT_OF_MEMORY=1 "${run[@]}" validate --only lifecycle.open "$lib" 2>&1)
  then fail "every_construct on $target: out of memory in Open passed lifecycle.open"; fi
  report="it wrote: Every construct: out of memory: 2140000001 bytes for a plain new or a growing"
  grep -qF "$report container" <<<"$out" ||
    fail "every_construct on $target: no out-of-memory report from the vector: $out"
done

# Each construct a module cannot use fails its build with a message that names it, says why
# and what to use instead: never a bare linker symbol.
while IFS='|' read -r construct message; do
  for preset in linux-i686 windows-i686; do
    if out=$(cd "$project" && cmake --build --preset $preset --target "refused_$construct" 2>&1)
    then fail "refused_$construct built on $preset"; fi
    grep -qF -- "$message" <<<"$out" ||
      fail "refused_$construct on $preset, no \"$message\" in: $out"
  done
done <<'END'
thread|<thread> cannot be used in a module: a module starts no thread
mutex|<mutex> cannot be used in a module: a module takes no lock
thread_local|thread_local cannot be used in a module: the library has no thread-local storage
throw|note: throw, try and catch cannot be used in a module: it is built without exceptions
try|note: throw, try and catch cannot be used in a module: it is built without exceptions
system_thread|starts threads
END
echo "test_sdk: the SDK installs relocatable, its three projects build and pass their tests," \
     "and what a module cannot use is refused by name"

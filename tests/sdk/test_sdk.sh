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
# A project's linux-i686-asan build is instrumented: its plug-in (named after the project, '-'
# as '_') calls into both sanitizers.
check_sanitized() {
  local lib=$work/projects/$1/build/linux-i686-asan/${1//-/_}.so undefined
  undefined=$(nm -D --undefined-only "$lib") || fail "$1 on linux-i686-asan: no $lib"
  grep -q ' __asan_report_' <<<"$undefined" && grep -q ' __ubsan_handle_' <<<"$undefined" ||
    fail "$1 on linux-i686-asan: $lib is built without AddressSanitizer and UBSan"
}
# A test per check, so a CI page lists them; a waived check still runs and is reported skipped.
checks=$("$modhost" validate --list -q | wc -l)
checks_in_junit() {
  local junit=$work/projects/tremolo/build/$1/junit.xml
  (cd "$work/projects/tremolo" && ctest --preset "$1" --output-junit "$junit" >/dev/null) || true
  local cases
  cases=$(grep '<testcase .*name="tremolo\.[a-z_]*\.[a-z_0-9]*"' "$junit" | grep -vc 'name="tremolo\.compare\.' || true)
  [ "$cases" = "$checks" ] || fail "$1: $cases JUnit cases of checks, wanted $checks"
  grep -q "$2" "$junit" || fail "$1: the JUnit report does not say: $2"
}
build_and_test tremolo linux-i686
checks_in_junit linux-i686 'name="tremolo.process.finite".*status="run"'
printf '# accepted for now\nprocess.realtime  the SDK test waives it\n' >"$work/projects/tremolo/modhost-waivers.txt"
(cd "$work/projects/tremolo" && cmake --preset linux-i686 >/dev/null)
checks_in_junit linux-i686 'name="tremolo.process.realtime".*status="notrun"'
rm "$work/projects/tremolo/modhost-waivers.txt"
(cd "$work/projects/tremolo" && cmake --preset linux-i686 >/dev/null)
# The render against its reference: skipped until the reference is written, then held to it
# at three block sizes, the DLL to the one the .so made; one sample changed fails it.
checks_in_junit linux-i686 'name="tremolo.compare.block64".*status="notrun"'
(cd "$work/projects/tremolo" && cmake --build --preset linux-i686 --target tremolo_expected >/dev/null) ||
  fail "tremolo_expected did not write the reference"
[ -f "$work/projects/tremolo/expected/expected.json" ] || fail "no reference in tremolo/expected"
checks_in_junit linux-i686 'name="tremolo.compare.block1".*status="run"'
build_and_test tremolo windows-i686
check_surface tremolo
checks_in_junit windows-i686 'name="tremolo.compare.block64".*status="run"'
cp "$work/projects/tremolo/tremolo.cpp" "$work/projects/tremolo/tremolo.cpp.orig"
sed -i 's/m_out\[i\] = -m_in\[i\];/m_out[i] = -m_in[i] + (m_produced++ == 100 ? 1e-6f : 0.0f);/;
        s/int32_t m_until_sleep = -1;/int32_t m_produced = 0;\n    &/' "$work/projects/tremolo/tremolo.cpp"
(cd "$work/projects/tremolo" && cmake --build --preset linux-i686 >/dev/null) || fail "tremolo with one sample changed"
mismatch=$(cd "$work/projects/tremolo" && ctest --preset linux-i686 -R 'compare.block1024' --output-on-failure || true)
grep -q 'first difference: output pin 1 "Out": sample at clock 100 ' <<<"$mismatch" ||
  fail "one sample changed, yet the comparison says: $mismatch"
[ -f "$work/projects/tremolo/build/linux-i686/tremolo-mismatch-block1024.svg" ] || fail "the mismatch is not drawn"
# A planted heap call and a planted crash: the reports name the module's source file and line,
# from the .so and from the DLL under Wine (its .dll.debug file).
cp "$work/projects/tremolo/tremolo.cpp.orig" "$work/projects/tremolo/tremolo.cpp"
plant() {  # plant CODE: CODE as the first line of Invert; answers the line it is on
  sed -i "s|^\(    void Invert(int32_t start, int32_t count) {\)$|\1\n        $1  // planted|" "$work/projects/tremolo/tremolo.cpp"
  grep -n '// planted' "$work/projects/tremolo/tremolo.cpp" | cut -d: -f1
}
placed() {  # placed CHECK WANTED: both builds of the planted module, each report names WANTED
  for preset in linux-i686 windows-i686; do
    (cd "$work/projects/tremolo" && cmake --build --preset "$preset" >/dev/null) || fail "tremolo with a planted fault on $preset"
  done
  local report
  report=$("$modhost" validate "$work/projects/tremolo/build/linux-i686/tremolo.so" --only "$1" || true)
  grep -q "$2" <<<"$report" || fail "Linux: $1 does not say $2: $report"
  report=$("$work/sdk/cmake/wine-launcher" "$work/projects/tremolo/build/windows-i686/wine" \
           "$work/sdk/bin/windows-i686/modhost.exe" validate "$work/projects/tremolo/build/windows-i686/tremolo.dll" \
           --only "$1" || true)
  grep -q "$2" <<<"$report" || fail "Wine: $1 does not say $2: $report"
}
sed -i '1i #include <stdlib.h>' "$work/projects/tremolo/tremolo.cpp"
line=$(plant 'void* volatile planted = malloc(16); free(planted);')
placed process.realtime "malloc (heap): .*called from tremolo\.[a-z]*+0x[0-9a-f]* in .*tremolo\.cpp:$line"
sed -i '/\/\/ planted/d' "$work/projects/tremolo/tremolo.cpp"
line=$(plant 'static float* volatile nowhere = nullptr; *nowhere = 1.0f;')
placed process.finite "at: *tremolo\.[a-z]*+0x[0-9a-f]* in .*tremolo\.cpp:$line"

# A project that ships: the workflow's steps, run here (all but the packages), give a JUnit case
# per check and their summary; the release script makes the same archive twice.
"$modhost" new "$work/projects/shipped" --id Shipped_Gain_2027 --author "A. Developer" >/dev/null
shipped=$work/projects/shipped
for file in LICENSE .github/workflows/ci.yml ci/steps.sh scripts/release.sh; do
  [ -f "$shipped/$file" ] || fail "modhost new wrote no $file"
done
grep -q 'Copyright (c) [0-9]* A. Developer' "$shipped/LICENSE" || fail "LICENSE does not name the author"
grep -q '"Shipped_Gain_2027"' "$shipped/shipped.cpp" || fail "the module does not carry its --id"
for step in linux-i686 windows-i686; do
  (cd "$shipped" && MODULE_SDK_DIR="$work/sdk" bash ci/steps.sh "$step" >/dev/null) || fail "ci/steps.sh $step"
  cases=$(grep -c '<testcase .*name="shipped\.[a-z]*\.' "$shipped/build/$step/junit.xml" || true)
  [ "$cases" -gt "$checks" ] || fail "ci/steps.sh $step: $cases JUnit cases, not one per check ($checks) and the compares"
done
summary=$(cd "$shipped" && bash ci/steps.sh summary)
grep -q '^| windows-i686 | [0-9]* | 0 | 3 |$' <<<"$summary" || fail "the summary says: $summary"
(cd "$shipped" && bash scripts/release.sh >/dev/null && cp dist/shipped-0.1.0-win32.zip "$work/first.zip" &&
 bash scripts/release.sh >/dev/null) || fail "scripts/release.sh"
cmp -s "$work/first.zip" "$shipped/dist/shipped-0.1.0-win32.zip" || fail "two release archives differ"
listing=$(/usr/bin/python3 -c 'import sys, zipfile; print(" ".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
          "$shipped/dist/shipped-0.1.0-win32.zip")
[ "$listing" = "shipped.dll INSTALL.txt LICENSE SHA256SUMS" ] || fail "the release archive holds: $listing"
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

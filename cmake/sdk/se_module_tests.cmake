# se_add_module_tests(<name> [SEED n] [LEVEL n] [WAIVERS file] [RENDER <render arguments...>]),
# for a module's project on the SDK (see SEFrameConfig.cmake). The SDK's own modhost runs the
# checks: bin/linux-i686/modhost for the .so, bin/windows-i686/modhost.exe under Wine (the
# toolchain's emulator) for the DLL.
#
# Each check is a test of its own, <name>.<check> (<name>.process.finite, ...), so that a CI page
# (ctest --output-junit) lists them one by one. The waivers (default: modhost-waivers.txt in the
# project's folder, when there is one) name checks whose failure the project accepts for now,
# each with its reason: such a check still runs, and its test is reported skipped, not passed.
# SEED fixes every random choice (default: SE_VALIDATE_SEED, else 20270102, printed when CMake
# configures: a verdict changes only when the module does); LEVEL defaults to 3.
#
# EXPECT <dir> [BLOCKS <n...>] holds the RENDER to the reference in <dir> (modhost render
# --expect: every output's samples bit for bit, MIDI, statuses, sleep spans), once per block size
# (default 1024 64 1): <name>.compare.block<n>. The .so and the DLL are held to the same
# reference. The target <name>_expected writes or refreshes it on purpose (at each block size);
# until it exists the compare tests are reported skipped. A mismatch is drawn in
# <build>/<name>-mismatch-block<n>.svg.
include_guard(GLOBAL)

if(WIN32)
  set(SEFrame_MODHOST ${SEFrame_ROOT}/bin/windows-i686/modhost.exe)
  include(${SEFrame_ROOT}/bin/windows-i686/modhost-commands.cmake OPTIONAL)
else()
  set(SEFrame_MODHOST ${SEFrame_ROOT}/bin/linux-i686/modhost)
  include(${SEFrame_ROOT}/bin/linux-i686/modhost-commands.cmake OPTIONAL)
endif()

# The checks' names, from the SDK's modhost (the Linux one where there is one: it needs no Wine).
function(_se_module_checks out run)
  set(lister ${SEFrame_ROOT}/bin/linux-i686/modhost)
  if(NOT EXISTS ${lister} OR CMAKE_HOST_WIN32)
    set(lister ${run})
  endif()
  execute_process(COMMAND ${lister} validate --list -q OUTPUT_VARIABLE names RESULT_VARIABLE rc)
  string(STRIP "${names}" names)
  string(REPLACE "\n" ";" names "${names}")
  if(NOT rc EQUAL 0 OR NOT names)
    message(FATAL_ERROR "${lister} validate --list -q did not name the checks (status ${rc})")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The seed and level validate runs with. The seed is fixed, so that every run of the tests makes
# the same random choices and a verdict changes only when the module does; the cases that find
# each kind of mistake are part of every run, whatever the seed. Set SE_VALIDATE_SEED before
# the call to change it, on purpose.
set(SE_VALIDATE_SEED_DEFAULT 20270102)
set(SE_VALIDATE_LEVEL 3)

function(se_add_module_tests name)
  cmake_parse_arguments(T "" "SEED;LEVEL;WAIVERS;EXPECT" "RENDER;BLOCKS" ${ARGN})
  if(NOT DEFINED T_SEED)
    set(T_SEED ${SE_VALIDATE_SEED})
    if(NOT DEFINED T_SEED)
      set(T_SEED ${SE_VALIDATE_SEED_DEFAULT})
    endif()
  endif()
  if(NOT DEFINED T_LEVEL)
    set(T_LEVEL ${SE_VALIDATE_LEVEL})
  endif()
  message(STATUS "${name}: validate runs with --seed ${T_SEED} --level ${T_LEVEL}")
  set(run ${CMAKE_CROSSCOMPILING_EMULATOR} ${SEFrame_MODHOST})
  set(options)
  if(NOT DEFINED T_WAIVERS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/modhost-waivers.txt)
    set(T_WAIVERS ${CMAKE_CURRENT_SOURCE_DIR}/modhost-waivers.txt)
  endif()
  if(DEFINED T_WAIVERS)
    get_filename_component(T_WAIVERS ${T_WAIVERS} ABSOLUTE)
    list(APPEND options --waivers ${T_WAIVERS})
  endif()
  foreach(option SEED LEVEL)
    if(DEFINED T_${option})
      string(TOLOWER ${option} word)
      list(APPEND options --${word} ${T_${option}})
    endif()
  endforeach()
  # A sanitized module runs in the plain modhost with the sanitizer's runtime loaded first.
  set(env)
  if(SE_SANITIZE)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")  # -m32: the i386 runtime
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(env "LD_PRELOAD=${asan}" "ASAN_OPTIONS=quarantine_size_mb=0")
  endif()
  _se_module_checks(checks "${run}")
  set(tests)
  foreach(check ${checks})
    add_test(NAME ${name}.${check} COMMAND ${run} validate $<TARGET_FILE:${name}> --only ${check} ${options})
    set_tests_properties(${name}.${check} PROPERTIES SKIP_REGULAR_EXPRESSION "(^|\n)WAIVED ")
    list(APPEND tests ${name}.${check})
  endforeach()
  if(DEFINED T_RENDER AND "render" IN_LIST SEFrame_MODHOST_COMMANDS)
    add_test(NAME ${name}.render COMMAND ${run} render $<TARGET_FILE:${name}> ${T_RENDER})
    list(APPEND tests ${name}.render)
  elseif(DEFINED T_RENDER)
    message(STATUS "${name}: ${SEFrame_MODHOST} has no render command; only validate is tested")
  endif()
  if(DEFINED T_EXPECT AND DEFINED T_RENDER AND "render" IN_LIST SEFrame_MODHOST_COMMANDS)
    get_filename_component(expect ${T_EXPECT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT T_BLOCKS)
      set(T_BLOCKS 1024 64 1)
    endif()
    set(refresh)
    foreach(block ${T_BLOCKS})
      set(test ${name}.compare.block${block})
      add_test(NAME ${test} COMMAND ${run} render $<TARGET_FILE:${name}> ${T_RENDER} --block ${block}
               --expect ${expect} --expect-plot ${CMAKE_CURRENT_BINARY_DIR}/${name}-mismatch-block${block}.svg)
      set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "no reference in")
      list(APPEND tests ${test})
      list(APPEND refresh COMMAND ${run} render $<TARGET_FILE:${name}> ${T_RENDER} --block ${block}
           --expect ${expect} --refresh-expected)
    endforeach()
    add_custom_target(${name}_expected ${refresh} DEPENDS ${name} VERBATIM
                      COMMENT "Writing the reference of ${name} into ${expect}")
  endif()
  if(env)
    set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

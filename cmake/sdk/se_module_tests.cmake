# se_add_module_tests(<name> [RENDER <render arguments...>]), for a module's project on the SDK
# (see SEFrameConfig.cmake). The SDK's own modhost runs the checks: bin/linux-i686/modhost for
# the .so, bin/windows-i686/modhost.exe under Wine (the toolchain's emulator) for the DLL.
include_guard(GLOBAL)

if(WIN32)
  set(SEFrame_MODHOST ${SEFrame_ROOT}/bin/windows-i686/modhost.exe)
  include(${SEFrame_ROOT}/bin/windows-i686/modhost-commands.cmake OPTIONAL)
else()
  set(SEFrame_MODHOST ${SEFrame_ROOT}/bin/linux-i686/modhost)
  include(${SEFrame_ROOT}/bin/linux-i686/modhost-commands.cmake OPTIONAL)
endif()

# The seed and level validate runs with. The seed is fixed, so that every run of the tests makes
# the same random choices and a verdict changes only when the module does; the cases that find
# each kind of mistake are part of every run, whatever the seed. Set SE_VALIDATE_SEED before
# the call to change it, on purpose.
set(SE_VALIDATE_SEED_DEFAULT 20270102)
set(SE_VALIDATE_LEVEL 3)

function(se_add_module_tests name)
  cmake_parse_arguments(T "" "" "RENDER" ${ARGN})
  if(NOT DEFINED SE_VALIDATE_SEED)
    set(SE_VALIDATE_SEED ${SE_VALIDATE_SEED_DEFAULT})
  endif()
  message(STATUS "${name}: validate runs with --seed ${SE_VALIDATE_SEED} --level ${SE_VALIDATE_LEVEL}")
  set(run ${CMAKE_CROSSCOMPILING_EMULATOR} ${SEFrame_MODHOST})
  # A sanitized module runs in the plain modhost with the sanitizer's runtime loaded first.
  set(env)
  if(SE_SANITIZE)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")  # -m32: the i386 runtime
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(env "LD_PRELOAD=${asan}" "ASAN_OPTIONS=quarantine_size_mb=0")
  endif()
  add_test(NAME ${name}.validate COMMAND ${run} validate $<TARGET_FILE:${name}>
                                          --seed ${SE_VALIDATE_SEED} --level ${SE_VALIDATE_LEVEL})
  set(tests ${name}.validate)
  if(DEFINED T_RENDER AND "render" IN_LIST SEFrame_MODHOST_COMMANDS)
    add_test(NAME ${name}.render COMMAND ${run} render $<TARGET_FILE:${name}> ${T_RENDER})
    list(APPEND tests ${name}.render)
  elseif(DEFINED T_RENDER)
    message(STATUS "${name}: ${SEFrame_MODHOST} has no render command; only validate is tested")
  endif()
  if(env)
    set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

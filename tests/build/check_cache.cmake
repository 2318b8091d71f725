# cmake -DSOURCE_DIR=... -DSCRATCH_DIR=... -DGENERATOR=... -DTOOLCHAIN=... -P check_cache.cmake
#
# Configures SCRATCH_DIR as a Release build whose cache holds the given flags, as a configure
# that failed for want of a compiler leaves it, and checks the outcome: refused, with the way
# out named, or accepted with the kernel library compiled at -O2 (last) whatever the flags say.

set(failures 0)
function(configure_case name c_flags cxx_flags expect)
  file(REMOVE_RECURSE ${SCRATCH_DIR})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH_DIR} -G ${GENERATOR}
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_C_FLAGS_RELEASE=${c_flags}" "-DCMAKE_CXX_FLAGS_RELEASE=${cxx_flags}"
      -DSE_BUILD_TESTS=OFF -DSE_BUILD_BENCH=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  if(expect STREQUAL "refused")
    if(rc EQUAL 0)
      message(SEND_ERROR "${name}: the configure was accepted")
    elseif(NOT all MATCHES "without optimisation" OR NOT all MATCHES "cmake --fresh --preset")
      message(SEND_ERROR "${name}: refused without saying why and how to clear it:\n${all}")
    endif()
  else()
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: the configure failed:\n${all}")
      return()
    endif()
    file(READ ${SCRATCH_DIR}/compile_commands.json commands)
    if(NOT commands MATCHES "\"command\": \"[^\"]* -O2 [^\"]*mix_kernel\\.cpp\"")
      message(SEND_ERROR "${name}: the kernel is not compiled at -O2")
    endif()
    if(commands MATCHES "\"command\": \"[^\"]* -O2 [^\"]* -O[0-9s][^\"]*mix_kernel\\.cpp\"")
      message(SEND_ERROR "${name}: another optimisation level follows the kernel's -O2")
    endif()
  endif()
endfunction()

configure_case("empty flags (a configure without a compiler left them)" "" "" refused)
configure_case("C flags only empty" "" "-O3 -DNDEBUG" refused)
configure_case("-O0" "-O0 -DNDEBUG" "-O0 -DNDEBUG" refused)
configure_case("the default flags" "-O3 -DNDEBUG" "-O3 -DNDEBUG" accepted)
file(REMOVE_RECURSE ${SCRATCH_DIR})

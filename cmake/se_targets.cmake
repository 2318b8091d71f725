# What every target of ours is built with, and the checks of a build directory before anything
# is built in it. The project includes it, and so does the SDK's package for a module's project
# (SEFrameConfig.cmake), so that a module gets the same flags as ours.
#
#   se_project_target(<target>)   the flags of every target of the project itself
#   se_shipped_target(<target>)   the optimisation of what we ship (plug-ins, frame, kernels)
include_guard(GLOBAL)

option(SE_SANITIZE "Build the project's own targets with AddressSanitizer and UBSan" OFF)
option(SE_FUZZ "Build the project's own targets for libFuzzer (clang) and the fuzzers in fuzz/" OFF)

if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "everything here targets i686: use a preset (linux-i686, windows-i686)")
endif()

# Every build but Debug installs what we ship, and must be optimised. A configure that failed
# because the compiler was not installed yet leaves the build type's flags empty in the cache,
# and every later configure of that build directory keeps them: refuse such a cache.
if(NOT CMAKE_BUILD_TYPE)
  message(FATAL_ERROR "no CMAKE_BUILD_TYPE: use a preset (linux-i686, linux-i686-asan, windows-i686)")
endif()
string(TOUPPER "${CMAKE_BUILD_TYPE}" SE_CONFIG)
if(NOT SE_CONFIG STREQUAL "DEBUG")
  foreach(lang C CXX)
    set(flags "${CMAKE_${lang}_FLAGS_${SE_CONFIG}}")
    if(NOT flags MATCHES "(^| )-O([1-3sz]|fast)?( |$)" OR flags MATCHES "(^| )-O0( |$)")
      message(FATAL_ERROR
        "CMAKE_${lang}_FLAGS_${SE_CONFIG} is \"${flags}\" in ${CMAKE_BINARY_DIR}/CMakeCache.txt: "
        "a ${CMAKE_BUILD_TYPE} build without optimisation. A configure that ran before the "
        "compiler was installed leaves these flags empty, and later configures keep them. "
        "Clear the cache and configure again: cmake --fresh --preset <preset> "
        "(or remove ${CMAKE_BINARY_DIR}).")
    endif()
  endforeach()
endif()

# Flags for every target of the project itself (not for GoogleTest or Google Benchmark).
#  - SSE2 for scalar floating point, not x87;
#  - no contraction into FMA: the mix must give the same bits in every build.
set(SE_COMMON_OPTIONS -msse2 -mfpmath=sse -ffp-contract=off -Wall -Wextra)

# The libraries we ship (the plug-ins, their frame and the mixing kernels) carry their own
# optimisation level, after the build type's flags, in every build but Debug: their speed and
# the shape of the kernels do not depend on what a cache holds (-O3 in the build type's flags
# gives way to it).
function(se_shipped_target target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O2>)
endfunction()

# (No vptr checks: the plug-in libraries and the frame carry no run-time type information, so
# code that sees their classes has no type information to check them against.)
function(se_project_target target)
  target_compile_options(${target} PRIVATE ${SE_COMMON_OPTIONS})
  if(SE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined -fno-sanitize=vptr)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(SE_FUZZ)  # coverage for libFuzzer, the sanitizers; the fuzzers add -fsanitize=fuzzer
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined,fuzzer-no-link
                                             -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                                             -fno-sanitize=vptr)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

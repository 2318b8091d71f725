# How the Windows build's tests run under Wine; included by the top-level CMakeLists.txt when
# the tests are built for Windows. Every test program runs through CMAKE_CROSSCOMPILING_EMULATOR
# (cmake/wine-launcher, set by the toolchain file).
#
# 1. Before ctest lists the tests of any program, it prepares the Wine prefix: a new prefix
#    takes about ten seconds, more than GoogleTest's discovery allows a program.
# 2. The tests that cannot run against a Windows DLL, each with its reason, are left out by
#    name (ctest reads the list from CTestCustom.cmake in the build directory); everything else
#    runs under Wine.

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "the Windows tests run under Wine: use the windows-i686 preset")
endif()

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine_prefix.cmake CONTENT [=[
execute_process(COMMAND @CMAKE_CROSSCOMPILING_EMULATOR@ RESULT_VARIABLE rc TIMEOUT 300)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Wine prefix could not be prepared (${rc})")
endif()
]=] @ONLY)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_BINARY_DIR}/wine_prefix.cmake)

set(SE_WINE_EXCLUDED_TESTS)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CTestCustom.cmake
  CONTENT "set(CTEST_CUSTOM_TESTS_IGNORE \${CTEST_CUSTOM_TESTS_IGNORE} @SE_WINE_EXCLUDED_TESTS@)\n"
  @ONLY)

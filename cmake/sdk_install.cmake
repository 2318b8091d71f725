# The module SDK, installed into dist/sdk/ (component "sdk") by both builds: everything a module's
# own project needs, found from the SDK's own place (relocatable):
#
#   frame/                 the frame's headers and sources (compiled with each module's settings)
#   cmake/                 se_frame.cmake, se_targets.cmake (the flags), the toolchain files, the
#                          Wine launcher, se_module_tests.cmake
#   lib/cmake/SEFrame/     the package: find_package(SEFrame CONFIG REQUIRED)
#   bin/<platform>/        modhost for linux-i686 and windows-i686, and the commands each has
#   doc/                   the guide (writing-a-module.md) and the pages it points to
#   examples/              the example modules
set(SDK_DIR ${CMAKE_SOURCE_DIR}/dist/sdk)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/frame/abi/include DESTINATION ${SDK_DIR}/frame/abi
        COMPONENT sdk)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/frame/include ${CMAKE_SOURCE_DIR}/frame/src
                  ${CMAKE_SOURCE_DIR}/frame/refused
        DESTINATION ${SDK_DIR}/frame COMPONENT sdk)
install(FILES
  ${CMAKE_SOURCE_DIR}/cmake/se_frame.cmake
  ${CMAKE_SOURCE_DIR}/cmake/se_targets.cmake
  ${CMAKE_SOURCE_DIR}/cmake/se_version.rc.in
  ${CMAKE_SOURCE_DIR}/cmake/se_check_library.cmake
  ${CMAKE_SOURCE_DIR}/cmake/toolchain-linux-i686.cmake
  ${CMAKE_SOURCE_DIR}/cmake/toolchain-mingw-i686.cmake
  ${CMAKE_SOURCE_DIR}/cmake/sdk/se_module_tests.cmake
  DESTINATION ${SDK_DIR}/cmake COMPONENT sdk)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/cmake/wine-launcher ${CMAKE_SOURCE_DIR}/cmake/se-module-build
        DESTINATION ${SDK_DIR}/cmake
        COMPONENT sdk)

configure_file(${CMAKE_SOURCE_DIR}/cmake/sdk/SEFrameConfigVersion.cmake.in
               ${CMAKE_BINARY_DIR}/sdk/SEFrameConfigVersion.cmake @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/sdk/SEFrameConfig.cmake
              ${CMAKE_BINARY_DIR}/sdk/SEFrameConfigVersion.cmake
        DESTINATION ${SDK_DIR}/lib/cmake/SEFrame COMPONENT sdk)

install(FILES ${CMAKE_SOURCE_DIR}/docs/writing-a-module.md ${CMAKE_SOURCE_DIR}/docs/frame.md
              ${CMAKE_SOURCE_DIR}/docs/modhost.md
        DESTINATION ${SDK_DIR}/doc COMPONENT sdk)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${SDK_DIR}/examples COMPONENT sdk)

# This build's modhost, without the debug information that would name this folder, and the
# commands it has (a module's tests render only where the command exists).
set(bin ${SDK_DIR}/bin/${SE_DIST_PLATFORM})
install(PROGRAMS $<TARGET_FILE:modhost> DESTINATION ${bin} COMPONENT sdk)
install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-debug
  \"\$ENV{DESTDIR}${bin}/$<TARGET_FILE_NAME:modhost>\")" COMPONENT sdk)
set(commands info validate render)
if(TARGET modhost_new)
  list(APPEND commands new)
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/sdk/modhost-commands.cmake
  CONTENT "set(SEFrame_MODHOST_COMMANDS @commands@)\n" @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/sdk/modhost-commands.cmake DESTINATION ${bin} COMPONENT sdk)

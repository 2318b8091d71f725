# The module SDK's CMake package, for a module's own project:
#
#   find_package(SEFrame CONFIG REQUIRED)
#   se_add_plugin(<name> FRAME_VERSION <n> HANDLE_BYTES <12|16> [VERSION_EVERY_CALL] [GUI]
#                 [ASSERTIONS] SOURCES <files...>)
#       the module's <name>.so (linux-i686) or <name>.dll (windows-i686), built on the frame with
#       the exports, static runtime and flags of this project's own plug-ins
#   se_add_module_tests(<name> [RENDER <render arguments...>])
#       ctest: modhost validate on the built library and, with RENDER, one modhost render of it
#       (under Wine for the DLL; the render where that build's modhost has the command)
#
# Everything is found from this file's own place, so the SDK folder may be moved as a whole.
get_filename_component(SEFrame_ROOT "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

# The frame's headers are C++17.
if(NOT DEFINED CMAKE_CXX_STANDARD)
  set(CMAKE_CXX_STANDARD 17)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  set(CMAKE_CXX_EXTENSIONS OFF)
endif()

include(${SEFrame_ROOT}/cmake/se_frame.cmake)
include(${SEFrame_ROOT}/cmake/se_module_tests.cmake)
set(SEFrame_FOUND TRUE)

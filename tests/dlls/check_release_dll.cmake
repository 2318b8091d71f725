# Checks one Release plug-in DLL as we ship it, with its debug file beside it: the surface and
# the header (check_surface.cmake against shipped_dll.cmake: exports, imports, XP functions,
# stripped, size, XP header, no time stamp, NO_SEH, DYNAMIC_BASE, NX_COMPAT) and the entry
# points' path up to their question to the processor (check_entry_path.cmake). scripts/release.sh
# runs it on exactly the files it packs.
#
#   cmake -DOBJDUMP=<i686-w64-mingw32-objdump> -DDLL=<file.dll> -P check_release_dll.cmake
#
# (<file.dll>.debug must be there: the symbols of the stripped DLL.)
foreach(v OBJDUMP DLL)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_release_dll.cmake: ${v} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/shipped_dll.cmake)

set(LIBRARY "${DLL}")
set(IMPORTS ${SE_WINDOWS_PLUGIN_IMPORTS})
set(EXPORTS ${SE_PLUGIN_EXPORTS})
string(REPLACE ";" "|" FUNCTIONS "${SE_XP_FUNCTIONS}")
set(STRIPPED ON)
set(MAX_BYTES ${SE_RELEASE_DLL_BYTES})
set(RELEASE_HEADER ON)
include(${CMAKE_CURRENT_LIST_DIR}/check_surface.cmake)

if(NOT EXISTS "${DLL}.debug")
  message(FATAL_ERROR "${DLL}.debug: no such file (the DLL's debugging information)")
endif()
set(SYMBOLS "${DLL}.debug")
set(ENTRIES ${SE_WINDOWS_ENTRY_SYMBOLS})
set(STARTUP ${SE_WINDOWS_STARTUP_SYMBOLS})
include(${CMAKE_CURRENT_LIST_DIR}/check_entry_path.cmake)

# The one frame, compiled per deliverable with that deliverable's settings.
#
# Needs cmake/se_targets.cmake (se_project_target, se_shipped_target).
#
#   se_add_frame(<target> VERSION <n> HANDLE_BYTES <12|16> [VERSION_EVERY_CALL] [GUI] [ASSERTIONS])
#       a static library of the frame built with these settings (see frame/include/se/se_config.h)
#
#   se_add_plugin(<name> FRAME_VERSION <n> HANDLE_BYTES <12|16> [VERSION_EVERY_CALL] [GUI]
#                 [ASSERTIONS] SOURCES <files...>)
#       the plug-in library <name> (<name>.so / <name>.dll, no "lib" prefix) on its own frame
#       build frame_<name>; it exports only getModuleProperties and makeModule.

include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/se_targets.cmake)

set(SE_FRAME_DIR ${CMAKE_CURRENT_LIST_DIR}/../frame)

# The host boundary on its own: the records and codes (se/se_abi.h) and the pin-numbering rule
# (se/se_pin_rule.h), header-only. The frame, the stand-in host and the test plug-ins link it;
# none of them needs the others' headers for it.
add_library(se_abi INTERFACE)
target_include_directories(se_abi INTERFACE ${SE_FRAME_DIR}/abi/include)

function(se_add_frame target)
  cmake_parse_arguments(F "VERSION_EVERY_CALL;GUI;ASSERTIONS" "VERSION;HANDLE_BYTES" "" ${ARGN})
  if(NOT F_VERSION OR NOT F_HANDLE_BYTES)
    message(FATAL_ERROR "se_add_frame(${target}): VERSION and HANDLE_BYTES are required")
  endif()
  math(EXPR words "${F_HANDLE_BYTES} / 4")
  set(every 0)
  set(gui 0)
  set(asserts 0)
  if(F_VERSION_EVERY_CALL)
    set(every 1)
  endif()
  if(F_GUI)
    set(gui 1)
  endif()
  if(F_ASSERTIONS)
    set(asserts 1)
  endif()
  add_library(${target} STATIC
    ${SE_FRAME_DIR}/src/SEModule_base.cpp
    ${SE_FRAME_DIR}/src/SEPin.cpp
    ${SE_FRAME_DIR}/src/SEGUI_base.cpp
    ${SE_FRAME_DIR}/src/se_entry.cpp
    ${SE_FRAME_DIR}/src/se_assert.cpp)
  target_include_directories(${target} PUBLIC ${SE_FRAME_DIR}/include)
  target_link_libraries(${target} PUBLIC se_abi)
  target_compile_definitions(${target} PUBLIC
    SE_FRAME_VERSION=${F_VERSION}
    SE_FRAME_VERSION_EVERY_CALL=${every}
    SE_FRAME_HAS_GUI=${gui}
    SE_FRAME_HANDLE_WORDS=${words}
    SE_FRAME_ASSERTIONS=${asserts})
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32)
    target_link_libraries(${target} PUBLIC ${CMAKE_DL_LIBS})
  endif()
  se_project_target(${target})
  se_shipped_target(${target})
endfunction()

function(se_add_plugin name)
  cmake_parse_arguments(P "VERSION_EVERY_CALL;GUI;ASSERTIONS" "FRAME_VERSION;HANDLE_BYTES" "SOURCES" ${ARGN})
  set(flags)
  foreach(f VERSION_EVERY_CALL GUI ASSERTIONS)
    if(P_${f})
      list(APPEND flags ${f})
    endif()
  endforeach()
  se_add_frame(frame_${name} VERSION ${P_FRAME_VERSION} HANDLE_BYTES ${P_HANDLE_BYTES} ${flags})
  add_library(${name} SHARED ${P_SOURCES})
  # Whole archive: nothing in the plug-in refers to the exported functions, yet they must be in.
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,frame_${name}>")
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    # Only Windows' own DLLs may be imported: the compiler's runtime goes in statically.
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
      target_link_options(${name} PRIVATE -s)
    endif()
  endif()
  se_project_target(${name})
  se_shipped_target(${name})
endfunction()

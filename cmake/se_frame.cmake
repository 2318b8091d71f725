# The one frame, compiled per deliverable with that deliverable's settings.
#
# Needs cmake/se_targets.cmake (se_project_target, se_shipped_target).
#
#   se_add_frame(<target> VERSION <n> HANDLE_BYTES <12|16> [VERSION_EVERY_CALL] [GUI] [ASSERTIONS])
#       a static library of the frame built with these settings (see frame/include/se/se_config.h)
#
#   se_add_plugin(<name> FRAME_VERSION <n> HANDLE_BYTES <12|16> [VERSION_EVERY_CALL] [GUI]
#                 [ASSERTIONS] [FILE_VERSION <x.y[.z]> DESCRIPTION <text>] SOURCES <files...>)
#       the plug-in library <name> (<name>.so / <name>.dll, no "lib" prefix) on its own frame
#       build frame_<name>; it exports only getModuleProperties and makeModule, and links only
#       the code and data they reach (--gc-sections). On Windows,
#       FILE_VERSION (the module's own version, as its about text shows it) and DESCRIPTION
#       (its name as the host shows it) give the DLL a version resource; PROJECT_VERSION is
#       its product version.
#
#   se_library_code(<target>)
#       the code rules of everything that goes into a plug-in library (the frame, the
#       plug-in, static libraries linked into it): see below.
#
# What a plug-in library is made of, and what it is not (every plug-in, in this tree or not):
#  - No exceptions and no run-time type information: the frame's allocation answers null
#    (se_memory.h), a plain new that finds no memory stops with its reason (se_runtime below),
#    nothing can be thrown, and none of the C++ runtime's support for them (its emergency
#    pool, the unwinder, their locks) is linked in. No guarded local statics either.
#  - File names in the code and in the debugging information are relative to the source and
#    build trees, so that two builds in two directories give the same bytes.
#  - None of the C++ runtime's allocator or exception support: new and delete, std::string and
#    the standard library's error paths come from se_runtime (frame/src/se_runtime_*.cpp), over
#    se::Allocate; what the headers leave to the runtime and throws nothing (the containers'
#    tree and list helpers) may still come from it.
#  - A plug-in's own code is refused what cannot work in a module, where it is written:
#    thread_local (se/se_module_rules.h, included first), the headers of threads and locks
#    (frame/refused/, first on the include path), throw, try and catch (-fno-exceptions, with a
#    note from cmake/se-module-build, which also explains a link that reaches into the C++
#    runtime); the system's thread functions and the runtime's exception support after the link
#    (se_check_library.cmake).
#  - Windows: only Windows' own KERNEL32 and msvcrt are imported, and no thread library; no C
#    runtime start-up code: the entry point is the frame's DllMain, and nothing else runs at
#    load or unload but the static objects' constructors and destructors (se_statics.cpp; no
#    TLS callbacks, no thread notifications). The header declares Windows XP (5.1) as the
#    minimum, carries no time stamp, and marks the image as using no structured exception
#    handlers (NO_SEH), relocatable (DYNAMIC_BASE) and NX compatible. Release builds keep their
#    debugging information beside the DLL (<name>.dll.debug, found through a debug link) and
#    ship the DLL stripped.

include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/se_targets.cmake)

if(WIN32)
  enable_language(RC)  # the DLLs' version resources
endif()

get_filename_component(SE_FRAME_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(SE_FRAME_DIR ${SE_FRAME_ROOT}/frame)

# The host boundary on its own: the records and codes (se/se_abi.h) and the pin-numbering rule
# (se/se_pin_rule.h), header-only. The frame, the stand-in host and the test plug-ins link it;
# none of them needs the others' headers for it.
add_library(se_abi INTERFACE)
target_include_directories(se_abi INTERFACE ${SE_FRAME_DIR}/abi/include)

function(se_library_code target)
  # (Each function and object in a section of its own: the link keeps only what is used.)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -ffunction-sections -fdata-sections
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${SE_FRAME_ROOT}/="
    "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")  # (the last that matches applies)
  if(WIN32)
    # -g for the debug file (the code is the same); no unwind tables: nothing unwinds.
    target_compile_options(${target} PRIVATE -g -fno-asynchronous-unwind-tables -fno-unwind-tables)
  endif()
endfunction()

# What a plug-in's code takes of the C++ runtime, made by the frame (see above): one archive
# for every plug-in, so that a library gets only the parts its code uses (mixer4 and chanmap:
# none).
add_library(se_runtime STATIC
  ${SE_FRAME_DIR}/src/se_runtime_new.cpp
  ${SE_FRAME_DIR}/src/se_runtime_stops.cpp
  ${SE_FRAME_DIR}/src/se_runtime_string.cpp
  ${SE_FRAME_DIR}/src/se_runtime_wstring.cpp)
target_include_directories(se_runtime PRIVATE ${SE_FRAME_DIR}/include)
set_target_properties(se_runtime PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
se_project_target(se_runtime)
se_shipped_target(se_runtime)
se_library_code(se_runtime)

# What a Linux plug-in library exports (a DLL exports what the frame marks dllexport).
set(SE_PLUGIN_EXPORTS_MAP ${CMAKE_BINARY_DIR}/se_plugin_exports.map)
file(CONFIGURE OUTPUT ${SE_PLUGIN_EXPORTS_MAP}
  CONTENT "{\n  global: getModuleProperties; makeModule;\n  local: *;\n};\n")

# Links a Windows plug-in DLL as told above, and splits off its debugging information.
function(se_windows_plugin_link name)
  target_link_options(${name} PRIVATE
    -nostartfiles -Wl,--entry,_DllMain@12
    -static -static-libgcc
    -Wl,--no-insert-timestamp -Wl,--no-seh -Wl,--dynamicbase -Wl,--nxcompat
    -Wl,--major-os-version,5 -Wl,--minor-os-version,1
    -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,1)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    # (objcopy stamps the PE header with SOURCE_DATE_EPOCH, or with the time without it.)
    set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${name}>
              $<TARGET_FILE_NAME:${name}>.debug
      COMMAND ${objcopy} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${name}>.debug
              $<TARGET_FILE_NAME:${name}>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${name}>
      VERBATIM)
  endif()
endfunction()

# The version resource of a Windows plug-in DLL.
function(se_windows_version_resource name file_version description)
  string(REPLACE "." ";" parts "${file_version}.0.0.0")
  list(SUBLIST parts 0 4 parts)
  list(JOIN parts "," SE_FILE_VERSION_WORDS)
  string(REPLACE "." ";" parts "${PROJECT_VERSION}.0.0.0")
  list(SUBLIST parts 0 4 parts)
  list(JOIN parts "," SE_PRODUCT_VERSION_WORDS)
  set(SE_FILE_VERSION "${file_version}")
  set(SE_PRODUCT_VERSION "${PROJECT_VERSION}")
  set(SE_DESCRIPTION "${description}")
  set(SE_NAME "${name}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  configure_file(${SE_FRAME_ROOT}/cmake/se_version.rc.in ${rc} @ONLY)
  target_sources(${name} PRIVATE ${rc})
endfunction()

# Installs a plug-in into dist/<platform>/ (SE_DIST_PLATFORM, or the install prefix), with
# its debug file beside a Windows release DLL.
function(se_install_plugin name)
  if(DEFINED SE_DIST_PLATFORM)
    set(destination ${CMAKE_SOURCE_DIR}/dist/${SE_DIST_PLATFORM})
  else()
    set(destination .)
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION ${destination} RUNTIME DESTINATION ${destination})
  if(WIN32 AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    install(FILES $<TARGET_FILE:${name}>.debug DESTINATION ${destination})
  endif()
endfunction()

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
  # The settings choose the sources as well: the GUI object's base only with a GUI object.
  # (--gc-sections drops unused code, but a Windows DLL would keep importing what that code
  # called.) The reports that end the process (a failed assertion, se::Stop) are an archive of
  # their own, <target>_reports, taken only by a library that calls them: the others carry
  # neither them nor stdio and abort.
  set(sources
    ${SE_FRAME_DIR}/src/SEModule_base.cpp
    ${SE_FRAME_DIR}/src/SEPin.cpp
    ${SE_FRAME_DIR}/src/se_entry.cpp
    ${SE_FRAME_DIR}/src/se_memory.cpp
    ${SE_FRAME_DIR}/src/se_statics.cpp)
  if(F_GUI)
    list(APPEND sources ${SE_FRAME_DIR}/src/SEGUI_base.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  add_library(${target}_reports STATIC ${SE_FRAME_DIR}/src/se_assert.cpp)
  foreach(t ${target} ${target}_reports)
    target_include_directories(${t} PUBLIC ${SE_FRAME_DIR}/include)
    target_link_libraries(${t} PUBLIC se_abi)
    target_compile_definitions(${t} PUBLIC
      SE_FRAME_VERSION=${F_VERSION}
      SE_FRAME_VERSION_EVERY_CALL=${every}
      SE_FRAME_HAS_GUI=${gui}
      SE_FRAME_HANDLE_WORDS=${words}
      SE_FRAME_ASSERTIONS=${asserts})
    set_target_properties(${t} PROPERTIES
      POSITION_INDEPENDENT_CODE ON
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
    se_project_target(${t})
    se_shipped_target(${t})
    se_library_code(${t})
  endforeach()
  target_link_libraries(${target} PUBLIC ${target}_reports)
  if(NOT WIN32)
    target_link_libraries(${target} PUBLIC ${CMAKE_DL_LIBS})
  endif()
endfunction()

function(se_add_plugin name)
  cmake_parse_arguments(P "VERSION_EVERY_CALL;GUI;ASSERTIONS"
                        "FRAME_VERSION;HANDLE_BYTES;FILE_VERSION;DESCRIPTION" "SOURCES" ${ARGN})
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
  # Only what the entry points reach is linked: the whole frame is in the archive, but a
  # plug-in without a GUI object or assertions carries neither the GUI base nor the report.
  target_link_options(${name} PRIVATE -Wl,--gc-sections)
  # (The frame's reports once more after the runtime, which may call se::Stop.)
  target_link_libraries(${name} PRIVATE se_runtime frame_${name}_reports)
  # The plug-in's own code is refused what cannot work in a module (see above).
  target_compile_options(${name} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${SE_FRAME_DIR}/include/se/se_module_rules.h>")
  target_include_directories(${name} BEFORE PRIVATE ${SE_FRAME_DIR}/refused)
  set_target_properties(${name} PROPERTIES
    CXX_COMPILER_LAUNCHER ${SE_FRAME_ROOT}/cmake/se-module-build
    CXX_LINKER_LAUNCHER ${SE_FRAME_ROOT}/cmake/se-module-build)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DFILE=$<TARGET_FILE_NAME:${name}>
            -P ${SE_FRAME_ROOT}/cmake/se_check_library.cmake
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${name}> VERBATIM)
  if(NOT WIN32)
    # Only the C library is needed (and the C++ runtime's container helpers where the code uses
    # them). The two entry points are all a library exports: not se_runtime's new and delete, nor
    # the standard templates its code instantiates, which another library would bind to.
    target_link_options(${name} PRIVATE -Wl,--as-needed
                        -Wl,--version-script=${SE_PLUGIN_EXPORTS_MAP})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${SE_PLUGIN_EXPORTS_MAP})
  endif()
  if(WIN32)
    target_sources(${name} PRIVATE ${SE_FRAME_DIR}/src/se_atexit.cpp)
    se_windows_plugin_link(${name})
    if(P_FILE_VERSION)
      se_windows_version_resource(${name} "${P_FILE_VERSION}" "${P_DESCRIPTION}")
    endif()
  endif()
  se_project_target(${name})
  se_shipped_target(${name})
  se_library_code(${name})
endfunction()

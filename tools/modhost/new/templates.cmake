# The module sources that modhost new writes are the example modules themselves
# (examples/inverter, examples/transposer), embedded into modhost when it is built, with the
# files of new/templates/.
set(MODHOST_TEMPLATES ${CMAKE_CURRENT_BINARY_DIR}/templates/modhost_templates.inc)
set(text "// Generated from examples/ by tools/modhost/new/templates.cmake: the sources of modhost new.\n")
foreach(entry "kAudioTemplate|inverter/inverter.cpp" "kMidiTemplate|transposer/transposer.cpp")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 file)
  set(path ${CMAKE_SOURCE_DIR}/examples/${file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(READ ${path} body)
  string(APPEND text "const char ${name}[] = R\"SE_TEMPLATE(${body})SE_TEMPLATE\";\n")
endforeach()
# The files of a project that ships: its CI workflow and steps, its release script, the MIT
# licence (new/templates/).
foreach(entry "kWorkflowTemplate|ci.yml" "kStepsTemplate|steps.sh" "kReleaseTemplate|release.sh"
              "kMitLicenseTemplate|LICENSE.MIT")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 file)
  set(path ${CMAKE_CURRENT_SOURCE_DIR}/new/templates/${file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(READ ${path} body)
  string(APPEND text "const char ${name}[] = R\"SE_TEMPLATE(${body})SE_TEMPLATE\";\n")
endforeach()
set(old "")
if(EXISTS ${MODHOST_TEMPLATES})
  file(READ ${MODHOST_TEMPLATES} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${MODHOST_TEMPLATES} "${text}")
endif()

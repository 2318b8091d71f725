# Fails the build of a Windows plug-in DLL that has static constructors: the DLLs have no C
# runtime start-up code, so nothing would ever run them (see se_add_plugin in se_frame.cmake).
#
#   cmake -DNM=<nm> -DFILE=<the DLL, or its debug file> -P se_check_constructors.cmake
#
# The linker puts the constructors between ___CTOR_LIST__'s -1 and its closing 0, just before
# ___DTOR_LIST__; an empty list is those two words alone.
execute_process(COMMAND "${NM}" "${FILE}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
string(REGEX MATCH "([0-9a-f]+) T ___CTOR_LIST__" _ "${symbols}")
set(ctors "${CMAKE_MATCH_1}")
string(REGEX MATCH "([0-9a-f]+) T ___DTOR_LIST__" _ "${symbols}")
set(dtors "${CMAKE_MATCH_1}")
if(NOT rc EQUAL 0 OR ctors STREQUAL "" OR dtors STREQUAL "")
  message(FATAL_ERROR "${FILE}: no constructor list found (${NM}: ${rc})")
endif()
math(EXPR count "(0x${dtors} - 0x${ctors}) / 4 - 2")
if(NOT count EQUAL 0)
  message(FATAL_ERROR "${FILE}: ${count} static constructor(s), which nothing runs in a plug-in "
                      "DLL: make the objects constants or plain data")
endif()

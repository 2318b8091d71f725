# Reads a plug-in library's import and export tables with objdump and compares them with the
# expected lists, so that a new runtime dependency or a stray export cannot slip in unnoticed.
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<file> -DIMPORTS=<a;b> -DEXPORTS=<a;b>
#         [-DSTRIPPED=ON] [-DFUNCTIONS=<dll:name;...>] [-DMAX_BYTES=<n>] [-DRELEASE_HEADER=ON]
#         -P check_surface.cmake
#
# Windows DLLs (pei-i386): imports are the "DLL Name:" lines of `objdump -p`, exports the
# names of its "[Ordinal/Name Pointer] Table".
# Linux shared objects (elf32-i386): imports are the NEEDED lines of `objdump -p`, exports the
# defined symbols of the dynamic symbol table (`objdump -T`).
# STRIPPED=ON also requires that the file carries no symbols and no debugging information.
# FUNCTIONS (Windows): every imported function, as "<dll>:<name>", must be in this list (the
# functions that the oldest supported Windows has); MAX_BYTES bounds the file's size.
# RELEASE_HEADER=ON (Windows): the header declares Windows 5.1 (XP) as the minimum, both as OS
# and as subsystem version, carries no time stamp, and marks the image NO_SEH, DYNAMIC_BASE and
# NX_COMPAT.

foreach(v OBJDUMP LIBRARY)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_surface.cmake: ${v} is not set")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "${LIBRARY}: no such file")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}"
                OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed (${rc}): ${errors}")
endif()

# Appends to <out> the names that follow <prefix> in the lines of <text> that match
# <prefix><rest of line>.
function(collect out prefix text)
  set(names ${${out}})
  string(REGEX MATCHALL "${prefix}[^\n]+" lines "${text}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^${prefix}" "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(imports)
set(exports)
if(dump MATCHES "file format pei-i386")
  # Imports: one "DLL Name: X" line per imported library.
  collect(imports "DLL Name: " "${dump}")
  # Exports: the lines "[   i] name" of the name table, up to the first empty line.
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
  if(at GREATER_EQUAL 0)
    string(SUBSTRING "${dump}" ${at} -1 table)
    string(FIND "${table}" "\n\n" end)
    if(end GREATER_EQUAL 0)
      string(SUBSTRING "${table}" 0 ${end} table)
    endif()
    collect(exports "\\[ *[0-9]+\\] " "${table}")
  endif()
elseif(dump MATCHES "file format elf32-i386")
  collect(imports "NEEDED +" "${dump}")
  execute_process(COMMAND "${OBJDUMP}" -T "${LIBRARY}"
                  OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -T ${LIBRARY} failed (${rc}): ${errors}")
  endif()
  # "<address> <flags> <section> <size> <version> <name>"; undefined ones are imports.
  string(REGEX MATCHALL "\n[0-9a-f]+ [^\n]+" lines "${symbols}")
  foreach(line IN LISTS lines)
    if(line MATCHES "\\*UND\\*")
      continue()
    endif()
    string(REGEX REPLACE ".* " "" name "${line}")
    list(APPEND exports "${name}")
  endforeach()
else()
  message(FATAL_ERROR "${LIBRARY}: neither a 32-bit x86 DLL nor a 32-bit x86 shared object")
endif()

set(failed FALSE)

if(DEFINED FUNCTIONS AND dump MATCHES "file format pei-i386")
  string(REPLACE "|" ";" FUNCTIONS "${FUNCTIONS}")
  # The lines "\t<vma>\t <hint>  <name>" under each "DLL Name: X" line, up to the empty line.
  string(REGEX MATCHALL "DLL Name: [^\n]+\n[^\n]*\n(\t[0-9a-f]+\t +[0-9]+ +[^\n]+\n)*" blocks "${dump}")
  set(imported)
  foreach(block IN LISTS blocks)
    string(REGEX MATCH "DLL Name: ([^\n]+)" _ "${block}")
    set(dll "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[^\n]+" lines "${block}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE ".*\t +[0-9]+ +" "" name "${line}")
      string(STRIP "${name}" name)
      list(APPEND imported "${dll}:${name}")
    endforeach()
  endforeach()
  set(unknown ${imported})
  list(REMOVE_ITEM unknown ${FUNCTIONS})
  if(unknown)
    message(SEND_ERROR "${LIBRARY}: imports functions outside the list of the oldest supported "
                       "Windows: [${unknown}]")
    set(failed TRUE)
  else()
    message(STATUS "functions: ${imported}")
  endif()
endif()

if(RELEASE_HEADER AND dump MATCHES "file format pei-i386")
  foreach(field MajorOSystemVersion:5 MinorOSystemVersion:1 MajorSubsystemVersion:5
                MinorSubsystemVersion:1)
    string(REPLACE ":" ";" pair "${field}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    if(NOT dump MATCHES "\n${name}\t+${value}\n")
      message(SEND_ERROR "${LIBRARY}: ${name} is not ${value}")
      set(failed TRUE)
    endif()
  endforeach()
  if(NOT dump MATCHES "\nTime/Date\t+Thu Jan  1 00:00:00 1970\n")
    message(SEND_ERROR "${LIBRARY}: the header carries a time stamp")
    set(failed TRUE)
  endif()
  string(REGEX MATCH "\nDllCharacteristics\t+([0-9a-fA-F]+)" _ "${dump}")
  math(EXPR characteristics "0x${CMAKE_MATCH_1}")
  # IMAGE_DLLCHARACTERISTICS_NO_SEH 0x400, DYNAMIC_BASE 0x40, NX_COMPAT 0x100
  math(EXPR wanted "${characteristics} & 0x540")
  if(NOT wanted EQUAL 0x540)
    message(SEND_ERROR "${LIBRARY}: DllCharacteristics 0x${CMAKE_MATCH_1} lacks NO_SEH, "
                       "DYNAMIC_BASE or NX_COMPAT")
    set(failed TRUE)
  endif()
endif()

if(DEFINED MAX_BYTES)
  file(SIZE "${LIBRARY}" bytes)
  if(bytes GREATER MAX_BYTES)
    message(SEND_ERROR "${LIBRARY}: ${bytes} bytes, more than ${MAX_BYTES}")
    set(failed TRUE)
  else()
    message(STATUS "size: ${bytes} bytes")
  endif()
endif()

foreach(kind IMPORTS EXPORTS)
  string(TOLOWER ${kind} found_var)
  set(found ${${found_var}})
  set(expected ${${kind}})
  list(SORT found)
  list(SORT expected)
  if(NOT "${found}" STREQUAL "${expected}")
    set(added ${found})
    set(missing ${expected})
    if(expected)
      list(REMOVE_ITEM added ${expected})
    endif()
    if(found)
      list(REMOVE_ITEM missing ${found})
    endif()
    message(SEND_ERROR "${LIBRARY}: ${found_var} are [${found}], expected [${expected}]"
                       " (new: [${added}], gone: [${missing}])")
    set(failed TRUE)
  else()
    message(STATUS "${found_var}: ${found}")
  endif()
endforeach()

if(STRIPPED)
  if(NOT dump MATCHES "symbols stripped" OR dump MATCHES "\\.debug_")
    message(SEND_ERROR "${LIBRARY}: not stripped")
    set(failed TRUE)
  endif()
  execute_process(COMMAND "${OBJDUMP}" -h "${LIBRARY}" OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.debug_")
    message(SEND_ERROR "${LIBRARY}: carries debugging sections")
    set(failed TRUE)
  endif()
endif()

if(failed)
  message(FATAL_ERROR "${LIBRARY}: surface differs from the expected one")
endif()

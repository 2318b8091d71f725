# Reads, in a plug-in library's code, the path of each entry point up to its question to the
# processor: nothing on it may need SSE or SSE2, which the rest of the library is compiled for.
# modhost validate's binary.processor holds every library to this rule, our DLLs in the tests
# included; this copy is scripts/release.sh's (check_release_dll.cmake), which builds the DLLs
# without modhost. A change to the rule is made in both.
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<file> -DSYMBOLS=<file with its symbol table>
#         -DENTRIES=<names> -DSTARTUP=<names> -P check_entry_path.cmake
#
# SYMBOLS is the library itself (Linux) or its debug file (a stripped DLL). Each of ENTRIES
# (getModuleProperties, makeModule) must execute CPUID before it calls, jumps to or returns to
# anything else (a call to the position-independent code's __x86.get_pc_thunk, two plain
# instructions, aside), and nowhere in its body may an instruction use an SSE register or be one
# of SSE's own (ldmxcsr, movnti, the fences, the prefetches, ...). STARTUP (the library entry
# point the loader calls before either) must have no such instruction anywhere in its body.

foreach(v OBJDUMP LIBRARY SYMBOLS ENTRIES)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_entry_path.cmake: ${v} is not set")
  endif()
endforeach()

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run(symbols ${OBJDUMP} -t ${SYMBOLS})
run(headers ${OBJDUMP} -h ${LIBRARY})

# <name>: sets <name>_start and <name>_end, the function's addresses as hexadecimal numbers.
function(locate name)
  if(symbols MATCHES "\n([0-9a-f]+) [^\n]* F \\.text\t([0-9a-f]+) +${name}\n")
    # ELF: address and size.
    math(EXPR start "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR end "0x${CMAKE_MATCH_1} + 0x${CMAKE_MATCH_2}" OUTPUT_FORMAT HEXADECIMAL)
  else()
    # PE: offsets into section 1 (.text) of its symbols; a function ends where the next
    # symbol begins (another function, or the constructor lists at the end).
    string(REGEX MATCHALL "\\(sec +1\\)\\(fl 0x00\\)\\(ty +[0-9]+\\)\\(scl +[0-9]+\\) \\(nx [0-9]\\) 0x[0-9a-f]+ [^\n]+"
           lines "${symbols}")
    set(offset "")
    set(offsets)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE ".* 0x([0-9a-f]+) ([^\n]+)$" "\\1;\\2" pair "${line}")
      list(GET pair 0 o)
      list(GET pair 1 n)
      math(EXPR o "0x${o}")
      list(APPEND offsets ${o})
      if(n STREQUAL name)
        set(offset ${o})
      endif()
    endforeach()
    if(offset STREQUAL "")
      message(FATAL_ERROR "${SYMBOLS}: no function ${name}")
    endif()
    set(next 1000000000)
    foreach(o IN LISTS offsets)
      if(o GREATER offset AND o LESS next)
        set(next ${o})
      endif()
    endforeach()
    if(NOT headers MATCHES "\n +[0-9]+ \\.text +[0-9a-f]+ +([0-9a-f]+)")
      message(FATAL_ERROR "${LIBRARY}: no .text section")
    endif()
    math(EXPR start "0x${CMAKE_MATCH_1} + ${offset}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR end "0x${CMAKE_MATCH_1} + ${next}" OUTPUT_FORMAT HEXADECIMAL)
  endif()
  set(${name}_start ${start} PARENT_SCOPE)
  set(${name}_end ${end} PARENT_SCOPE)
endfunction()

# The instructions of a function, one "address: mnemonic operands" item each.
function(disassemble out name)
  locate(${name})
  run(text ${OBJDUMP} -d --no-show-raw-insn --start-address=${${name}_start}
      --stop-address=${${name}_end} ${LIBRARY})
  string(REGEX MATCHALL "\n *[0-9a-f]+:\t[^\n]*" lines "${text}")
  set(instructions)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n *" "" line "${line}")
    string(REPLACE "\t" " " line "${line}")
    string(REPLACE ";" "," line "${line}")
    list(APPEND instructions "${line}")
  endforeach()
  if(NOT instructions)
    message(FATAL_ERROR "${LIBRARY}: no instructions for ${name} (${${name}_start}-${${name}_end})")
  endif()
  set(${out} "${instructions}" PARENT_SCOPE)
endfunction()

set(sse_register "%(x|y|z)mm[0-9]|%mm[0-7]")
set(sse_mnemonic "^(ldmxcsr|stmxcsr|vldmxcsr|vstmxcsr|movnti|lfence|mfence|sfence|clflush|prefetchnt|prefetcht|maskmovq|emms|fxsave|fxrstor)")

# Fails for every instruction of <instructions> that needs SSE.
function(no_sse name instructions)
  set(found)
  foreach(i IN LISTS instructions)
    string(REGEX REPLACE "^[0-9a-f]+: +" "" text "${i}")
    if(text MATCHES "${sse_register}" OR text MATCHES "${sse_mnemonic}")
      list(APPEND found "${i}")
    endif()
  endforeach()
  if(found)
    message(SEND_ERROR "${LIBRARY}: ${name} runs SSE instructions: ${found}")
    set(failed TRUE PARENT_SCOPE)
  endif()
endfunction()

set(failed FALSE)
foreach(name IN LISTS ENTRIES)
  disassemble(instructions ${name})
  no_sse(${name} "${instructions}")
  set(asked FALSE)
  set(left FALSE)
  foreach(i IN LISTS instructions)
    string(REGEX REPLACE "^[0-9a-f]+: +" "" text "${i}")
    if(text MATCHES "^cpuid")
      set(asked TRUE)
      break()
    endif()
    if(text MATCHES "^call" AND NOT text MATCHES "<__x86\\.get_pc_thunk\\.[a-z]+>$")
      message(SEND_ERROR "${LIBRARY}: ${name} calls out before it asks the processor: ${i}")
      set(left TRUE)
      break()
    endif()
    if(text MATCHES "^(jmp|ret)")
      message(SEND_ERROR "${LIBRARY}: ${name} leaves before it asks the processor: ${i}")
      set(left TRUE)
      break()
    endif()
  endforeach()
  if(left)
    set(failed TRUE)
  elseif(NOT asked)
    message(SEND_ERROR "${LIBRARY}: ${name} never asks the processor (no CPUID)")
    set(failed TRUE)
  else()
    list(LENGTH instructions n)
    message(STATUS "${name}: CPUID before any call; ${n} instructions checked for SSE")
  endif()
endforeach()
foreach(name IN LISTS STARTUP)
  disassemble(instructions ${name})
  no_sse(${name} "${instructions}")
  list(LENGTH instructions n)
  message(STATUS "${name}: ${n} instructions checked for SSE")
endforeach()
if(failed)
  message(FATAL_ERROR "${LIBRARY}: the entry points may run SSE code before the processor's answer")
endif()

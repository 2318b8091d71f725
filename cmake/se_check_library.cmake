# Fails the build of a plug-in library that starts threads or carries the C++ runtime's
# exception support (see "What C++ you can use" in writing-a-module.md). The compile refuses
# <thread>, <mutex>, thread_local and throw already; this catches the system's own thread
# functions, named as the code calls them, and a part of the C++ runtime that brought its
# unwinder or thread-local storage in with it.
#
#   cmake -DNM=<nm> -DFILE=<the library, before it is stripped> -P se_check_library.cmake
#
# (The static objects' constructors and destructors run at load and unload: se_statics.cpp.)
execute_process(COMMAND "${NM}" "${FILE}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FILE}: ${NM} failed (${rc})")
endif()

# The names in <list> that nm shows, with or without the i686 Windows decorations (_name,
# __imp__name, _name@N) or an ELF version (name@GLIBC_2.34).
function(se_symbols_found list out)
  set(found)
  foreach(name ${${list}})
    if(symbols MATCHES "[ _]${name}(@[^\n]*)?\n")
      list(APPEND found ${name})
    endif()
  endforeach()
  list(JOIN found ", " found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(thread_functions pthread_create thrd_create CreateThread CreateRemoteThread _beginthread
    _beginthreadex QueueUserWorkItem CreateThreadpoolWork CreateTimerQueueTimer)
se_symbols_found(thread_functions found)
if(found)
  message(FATAL_ERROR "${FILE} starts threads (${found}): a module starts no thread: the host "
    "calls each object from threads of its own, one call at a time, and unloads the library "
    "when it likes, which a thread of the module would outlive; do the work in the calls the "
    "host makes (Open for what takes time, the process function for audio)")
endif()

set(runtime_functions __cxa_throw __cxa_begin_catch __gxx_personality_v0 _Unwind_Resume
    __emutls_get_address)
se_symbols_found(runtime_functions found)
if(found)
  message(FATAL_ERROR "${FILE} carries the C++ runtime's exception support (${found}): some "
    "part of the standard library it uses lives in the compiler's C++ runtime (iostreams, "
    "locales, std::random_device, std::filesystem, the clocks), which a module does not link: "
    "it keeps memory and a thread-local slot at every load. Use snprintf and fprintf for text, "
    "and the host's sample clock for time")
endif()

// se_module_rules.h - what a module cannot use, refused where it is written.
//
// se_add_plugin() puts this header in front of every C++ file of a plug-in library (-include).
// The headers of threads and locks are refused by frame/refused/, and throw, try and catch by
// the compiler itself (the libraries are built with -fno-exceptions; cmake/se-module-build
// adds why, and what to write instead).
#ifndef SE_MODULE_RULES_H
#define SE_MODULE_RULES_H

#if defined(__cplusplus)
// (One string: _Pragma takes a single literal.)
#define thread_local _Pragma("GCC error \"thread_local cannot be used in a module: the library has no thread-local storage (each load would keep one of the host's thread-local slots, and Windows XP gives none to a library loaded late); keep the value in the module object, which the host calls from one thread at a time\"")
#define __thread thread_local
#endif

#endif  // SE_MODULE_RULES_H

// validate/syscalls.h - counting the system calls that the audio path may not make, whichever
// way the plug-in reaches them (through its imports, a function pointer it took at load, a
// function it looked up, an alias inside the C library, or an instruction of its own): on
// Linux a seccomp filter on the check's thread hands each such call to a thread of modhost's,
// which counts it and lets it run. Windows has no such filter: there nothing is counted.
//
// Only for a check's child process: the filter stays until the process ends.
#ifndef MODHOST_VALIDATE_SYSCALLS_H
#define MODHOST_VALIDATE_SYSCALLS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "validate/interpose.h"

namespace modhost {

// Starts watching the calling thread (and what it starts from now on). False, with *why set,
// where the system offers no such filter; asked again, it sets the counts back to zero.
bool WatchSystemCalls(std::string* why);

// What the host is calling now, as for CountImportsIn (a null `in` stops counting).
void CountSystemCallsIn(const char* in, bool event, uint32_t clock);

// Every watched system call made while counting, by name ("nanosleep"), with its kind.
struct SystemCalls {
    ImportCalls calls;
    const char* kind;
};
std::vector<SystemCalls> CountedSystemCalls();

}  // namespace modhost

#endif  // MODHOST_VALIDATE_SYSCALLS_H

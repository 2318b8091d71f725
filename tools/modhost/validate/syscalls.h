// validate/syscalls.h - counting the system's work that the audio path may not make, whichever
// way the plug-in reaches it (through its imports, a function pointer it took at load, a
// function it looked up, an alias inside a runtime library, or an instruction of its own):
// - on Linux a seccomp filter on the check's thread hands each such system call to a thread
//   of modhost's, which counts it and lets it run (validate/syscalls.cpp);
// - on Windows, which has no such filter, the entries of the functions of ntdll at the bottom
//   of each kind (the system calls that wait, sleep, reach a file or start a thread, and the
//   heap's own functions) jump to a counting thunk while the renders run; a call counts where
//   the calls that led there, read from the stack, reach the plug-in's code before the host's
//   (validate/syscalls_windows.cpp).
//
// Only for a check's child process: the filter stays until the process ends; the entries are
// patched only while armed.
#ifndef MODHOST_VALIDATE_SYSCALLS_H
#define MODHOST_VALIDATE_SYSCALLS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "validate/interpose.h"

namespace modhost {

// The kinds of work the audio path may not do, in the words of the reports.
namespace kind {
inline constexpr char kHeap[] = "heap";
inline constexpr char kLock[] = "lock or wait";
inline constexpr char kSleep[] = "sleep or yield";
inline constexpr char kFile[] = "file or console";
inline constexpr char kThread[] = "thread or process";
inline constexpr char kLoader[] = "loader";
}  // namespace kind

// Starts watching the calling thread (and what it starts from now on), on behalf of the
// plug-in `library`. False, with *why set, where the system offers no way to; asked again, it
// sets the counts back to zero.
bool WatchSystemCalls(const sehost::Library& library, std::string* why);

// Windows: patches the watched entries (true) or puts them back as they were (false), so that
// nothing of modhost outside the renders runs through them. Linux: nothing (the filter holds).
void ArmSystemCalls(bool armed);

// What the host is calling now, as for CountImportsIn (a null `in` stops counting).
void CountSystemCallsIn(const char* in, bool event, uint32_t clock);

// A short account of what is watched, for the check's note ("and the system calls that wait").
std::string SystemCallsWatched();

// Every watched call made while counting, by name ("nanosleep", "NtDelayExecution"), with what
// it is ("system call"; "ntdll") and its kind. first_caller is the plug-in's return address
// where it is known.
struct SystemCalls {
    ImportCalls calls;
    const char* what;
    const char* kind;
};
std::vector<SystemCalls> CountedSystemCalls();

}  // namespace modhost

#endif  // MODHOST_VALIDATE_SYSCALLS_H

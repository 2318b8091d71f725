// validate/interpose.h - counting a plug-in's own calls into functions of other libraries, without
// recompiling it: the entries of its import address table (Windows) or of its global offset
// table (Linux) that name a watched function are pointed at a thunk that counts the call and
// jumps on to the function. Calls the host or the system libraries make on their own are not
// seen, and neither are calls inside the plug-in to its own (static) code.
//
// Only for a check's child process: the patch stays until the process ends, and nothing of it
// exists anywhere else.
#ifndef MODHOST_VALIDATE_INTERPOSE_H
#define MODHOST_VALIDATE_INTERPOSE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sehost/host.h"

namespace modhost {

// Points every import entry of `library` whose function is one of `names` at a counting
// thunk. Answers the number of entries patched, or -1 with *error set (the library's tables
// cannot be read, or no memory for the thunks). The patch is made once per process: asked
// again for the same library and names, it sets the counts back to zero and answers the same.
int InterposeImports(const sehost::Library& library, const std::vector<std::string>& names,
                     std::string* error);

// What the host is calling now, for the counts: `in` a fixed text ("a process call", "an
// EV_MIDI event"), `event` whether it is an event delivery, `clock` the host's clock. A
// null `in` stops counting. Only calls on the thread that calls this are counted, and none
// while counting is stopped.
void CountImportsIn(const char* in, bool event, uint32_t clock);

// A watched function that was called while counting was on.
struct ImportCalls {
    std::string name;
    uint32_t in_process = 0;  // calls during process calls
    uint32_t in_events = 0;   // calls during event deliveries
    uint32_t first_clock = 0; // the host's clock at the first one
    std::string first_in;     // what the host was calling then
    uintptr_t first_caller = 0;  // the return address of that call: where in the plug-in it came from
};
// Every watched function called at least once while counting, in the order of `names`.
std::vector<ImportCalls> CountedImports();

// The last call counted: the stack slot that held its return address, and that address (0 and
// 0 before the first). The system functions it led to are the same call (validate/syscalls.h).
void LastImportCall(uintptr_t* slot, uintptr_t* caller);

}  // namespace modhost

#endif  // MODHOST_VALIDATE_INTERPOSE_H

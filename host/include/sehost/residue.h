// sehost/residue.h - what a library leaves behind in the process: private memory, thread-local
// slots and handles, measured over many loads and unloads. One measurement serves modhost's
// library.reload check and the shipped libraries' reload tests.
#ifndef SEHOST_RESIDUE_H
#define SEHOST_RESIDUE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace sehost {

// What the process holds at one moment.
struct Residue {
    long long memory = 0;  // private memory in bytes (see PrivateMemory)
    long long slot = 0;    // the next free thread-local slot: TLS index (Windows), key (Linux)
    long long handles = 0; // open handles (Windows) or file descriptors (Linux)
};
Residue MeasureResidue();

// The process's private memory: committed private pages (Windows); on Linux the private
// data mappings with the C heap counted by the bytes in use, so that a small leak shows at
// once and not only when the heap grows.
long long PrivateMemory();

// Loads and unloads the library at `path` `cycles` times in this process; each time it reads
// the description of module 0, makes an object (null callback) and closes it. A few
// cycles settle first and are not counted.
struct ReloadReport {
    bool ok = false;       // every cycle loaded the library and made an object
    std::string error;     // otherwise: what failed, and in which cycle
    int cycles = 0;        // cycles measured
    Residue before, after; // around the measured cycles
    bool still_loaded = false;  // the library was still mapped after the last unload

    long long MemoryPerCycle() const { return cycles ? (after.memory - before.memory) / cycles : 0; }
    long long SlotsKept() const { return after.slot - before.slot; }
    long long HandlesKept() const { return after.handles - before.handles; }
    // "1.2 bytes per cycle, 0 thread-local slots and 0 handles kept over 3000 cycles"
    std::string Summary() const;
};
ReloadReport MeasureReloads(const std::string& path, int cycles);

}  // namespace sehost

#endif  // SEHOST_RESIDUE_H

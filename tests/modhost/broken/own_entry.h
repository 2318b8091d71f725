// own_entry.h - for a test plug-in whose own getModuleProperties or makeModule takes the
// frame's place: the question to the processor that such an entry point asks first, as the
// frame's do, so that its one defect stays the one it is named after. The entry point is
// compiled for the general registers alone and does its work in a function of its own.
#ifndef MODHOST_TESTS_OWN_ENTRY_H
#define MODHOST_TESTS_OWN_ENTRY_H

#include <stdint.h>

#define OWN_ENTRY __attribute__((target("general-regs-only")))

namespace broken {

// CPUID leaf 1, EDX bit 26: SSE2, which the rest of the library is compiled for.
OWN_ENTRY inline bool ProcessorHasSse2() {
    uint32_t eax = 1, ebx, ecx = 0, edx;
    __asm__ volatile("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
    (void)ebx;
    return (edx >> 26) & 1u;
}

}  // namespace broken

#endif  // MODHOST_TESTS_OWN_ENTRY_H

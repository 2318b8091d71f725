// se_memory.h - where the frame's objects come from.
//
// Every object the frame makes (DSP modules, GUI objects, pin arrays) is allocated here, over
// the C heap. An allocation that cannot be served answers null: nothing is thrown, and the
// libraries carry no exception support at all. A program that links the frame itself may
// define these two functions instead (se_memory.cpp is then not linked).
#ifndef SE_MEMORY_H
#define SE_MEMORY_H

#include <stddef.h>

namespace se {

void* Allocate(size_t size);  // null when there is no memory
void Release(void* p);        // p from Allocate, or null

}  // namespace se

// Class-level allocation for the frame's base classes: a new-expression of a derived class
// answers null instead of throwing, and delete goes back to se::Release.
#define SE_ALLOCATED_HERE                                                          \
    static void* operator new(size_t size) noexcept { return ::se::Allocate(size); } \
    static void operator delete(void* p) noexcept { ::se::Release(p); }

#endif  // SE_MEMORY_H

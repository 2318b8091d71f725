// The library's static objects on Windows: the DLL has no C runtime start-up code (its entry
// point is the frame's DllMain), so the frame runs their constructors when the library loads
// and their destructors when it unloads, in the reverse order. (On Linux the system's loader
// does both; this file is empty there.)
//
// The compiler registers each static object's destructor, and that of a local static when it
// is first built, with atexit. The C library's atexit would run them at the process's exit,
// after the library has gone; a plug-in DLL's own atexit (se_atexit.cpp) hands them to
// se::AddStaticDestructor instead, which keeps them with the library until DLL_PROCESS_DETACH.
#include "se_statics.h"

#if defined(_WIN32)

#include "se/se_memory.h"

namespace {

typedef void (*Function)(void);

// The destructors registered so far, in blocks: the first is part of the library's data, the
// others come from se::Allocate and go back when they have run.
struct Block {
    Function functions[32];
    int count;
    Block* previous;
};
Block g_first = {};
Block* g_last = &g_first;
bool g_refused = false;  // a registration found no memory: the library does not load

}  // namespace

// The linker's list of the constructors (its script puts them between a -1 and a closing 0).
extern "C" Function __CTOR_LIST__[];

bool se::AddStaticDestructor(void (*function)(void)) {
    if (g_last->count == 32) {
        Block* next = static_cast<Block*>(se::Allocate(sizeof(Block)));
        if (!next) {
            g_refused = true;
            return false;
        }
        next->count = 0;
        next->previous = g_last;
        g_last = next;
    }
    g_last->functions[g_last->count++] = function;
    return true;
}

bool se::RunStaticConstructors() {
    int count = 0;
    while (__CTOR_LIST__[count + 1]) ++count;
    for (int i = count; i >= 1; --i) __CTOR_LIST__[i]();
    return !g_refused;
}

void se::RunStaticDestructors() {
    while (g_last) {
        while (g_last->count > 0) g_last->functions[--g_last->count]();
        Block* done = g_last;
        g_last = g_last->previous;
        if (done != &g_first) se::Release(done);
    }
    g_last = &g_first;
}

#endif

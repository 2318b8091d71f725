// A plug-in DLL's atexit: the destructors of its static objects, and whatever else its code
// (or the C library's formatter) registers, run when the library unloads (se_statics.cpp), not
// at the process's exit after it has gone. Part of every plug-in DLL itself, so that each
// reference to atexit in it finds this one; programs keep the C runtime's.
#include "se_statics.h"

extern "C" int atexit(void (*function)(void)) {
    return se::AddStaticDestructor(function) ? 0 : -1;
}

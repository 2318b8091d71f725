// se_statics.h - the library's static objects on Windows (frame-internal; see se_statics.cpp).
#ifndef SE_STATICS_H
#define SE_STATICS_H

namespace se {

// At DLL_PROCESS_ATTACH: runs the static constructors; false when a destructor could not be
// registered for want of memory (the library then refuses to load).
bool RunStaticConstructors();

// Keeps a destructor to run at DLL_PROCESS_DETACH (the DLL's atexit); false, and the library
// will not load, when there is no memory for it.
bool AddStaticDestructor(void (*function)(void));

// At DLL_PROCESS_DETACH: runs every registered destructor, the last registered first.
void RunStaticDestructors();

}  // namespace se

#endif  // SE_STATICS_H

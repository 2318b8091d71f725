// se_plugin.h - what a deliverable supplies to the frame.
//
// The frame defines the exported getModuleProperties and makeModule and the library entry
// point once. The libraries are built without exceptions, run-time type information or the
// C runtime's start-up code (se_add_plugin): the frame builds a plug-in's static objects at
// load and destroys them at unload, a plug-in throws nothing, and it takes its memory through
// new or se::Allocate (see "What C++ you can use" in writing-a-module.md). A plug-in library
// defines the functions below (one .cpp of its own), and picks its frame settings in its
// CMakeLists.txt through se_add_plugin() (see se_config.h).
#ifndef SE_PLUGIN_H
#define SE_PLUGIN_H

#include "se/SEGUI_base.h"
#include "se/SEModule_base.h"
#include "se/se_abi.h"
#include "se/se_config.h"

// The library's instance handle, stored by the library entry point (on Linux: the address at
// which the library is mapped). The frame offers it; it never reads it itself.
extern void* g_library_instance;

namespace se {

// Writes name, id and about of module kind 0; the frame adds sdk_version.
void FillProperties(SEModuleProperties* properties);

// Creates the DSP module (object type 1); null when it cannot be allocated. It runs inside
// makeModule, before the host has the record: it must not call the host (nor may the
// module's constructor), and it passes both arguments to SEModule_base unchanged.
SEModule_base* CreateModule(SEHostCallback host_callback, int32_t host_handle);

#if SE_FRAME_HAS_GUI
// Creates the GUI object (object type 2); null when it cannot be allocated. Like CreateModule,
// it must not call the host.
SEGUI_base* CreateGui(SEHostCallback host_callback, int32_t host_handle);
#endif

// Allocation helper for the two functions above: null when there is no memory (the frame's
// base classes allocate through se::Allocate, which never throws).
template <class T>
T* New(SEHostCallback host_callback, int32_t host_handle) {
    return new T(host_callback, host_handle);
}

}  // namespace se

extern "C" {
SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, SEModuleProperties* properties);
SE_EXPORT void* SE_CALL makeModule(int32_t index, int32_t type, SEHostCallback host_callback,
                                   int32_t host_handle);
}

#endif  // SE_PLUGIN_H

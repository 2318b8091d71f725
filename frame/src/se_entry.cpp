// The library's exported functions and its entry point, written once for every deliverable.
#include "se/se_plugin.h"
#include "se_statics.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

void* g_library_instance = nullptr;

extern "C" SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index,
                                                         SEModuleProperties* properties) {
    if (!properties) return 0;  // nowhere to write
#if SE_FRAME_VERSION_EVERY_CALL
    properties->sdk_version = SE_FRAME_VERSION;
#endif
    if (index != 0) return 0;
    se::FillProperties(properties);
    properties->sdk_version = SE_FRAME_VERSION;
    return 1;
}

extern "C" SE_EXPORT void* SE_CALL makeModule(int32_t index, int32_t type,
                                              SEHostCallback host_callback, int32_t host_handle) {
    if (index != 0) return nullptr;
    // An object that cannot be allocated answers null (the frame's new never throws).
    if (type == OT_DSP_MODULE) {
        SEModule_base* module = se::CreateModule(host_callback, host_handle);
        return module ? module->Record() : nullptr;
    }
#if SE_FRAME_HAS_GUI
    if (type == OT_GUI_OBJECT) {
        SEGUI_base* gui = se::CreateGui(host_callback, host_handle);
        return gui ? gui->Record() : nullptr;
    }
#endif
    return nullptr;
}

#if defined(_WIN32)
// The DLL's entry point itself: the library is linked without the C runtime's start-up code
// (se_add_plugin), so the loader calls this directly, under its lock, and nothing else runs at
// load. It keeps the instance handle and answers success; at the first call it also switches
// off the thread notifications, so that threads the host starts and ends never enter the
// library, and runs the constructors of the library's static objects (a library without any,
// as ours, has none to run), answering failure only when there was no memory to keep their
// destructors; at the last call it runs those. It calls nothing else and loads nothing; it
// allocates only what a static object's constructor does.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    g_library_instance = instance;
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        return se::RunStaticConstructors() ? TRUE : FALSE;
    }
    if (reason == DLL_PROCESS_DETACH) se::RunStaticDestructors();
    return TRUE;
}
#else
// Linux has no library entry point with an instance handle: the address at which the library
// is mapped stands for it.
__attribute__((constructor)) static void LibraryEntry() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&LibraryEntry), &info)) g_library_instance = info.dli_fbase;
}
#endif

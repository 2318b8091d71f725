// The library's exported functions and its entry point, written once for every deliverable.
//
// Everything else in a plug-in library is compiled for SSE2, scalar floating point included, so
// on a processor without SSE2 its first such instruction would end the host, perhaps while it
// only scans its modules. The entry points therefore ask the processor first, and they and the
// question are compiled for the general registers alone (SE_GENERAL_REGISTERS): up to the answer
// nothing runs that an older processor lacks. Without SSE2 the library answers as one with no
// module to offer: getModuleProperties 0, makeModule null. The library entry point, which the
// loader calls before either, is compiled the same way. What follows the answer
// (ModuleProperties, MakeObject) is ordinary code, never inlined into the entry points.
#include "se/se_plugin.h"
#include "se_statics.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(__GNUC__)
#define SE_GENERAL_REGISTERS __attribute__((target("general-regs-only")))
#else
#define SE_GENERAL_REGISTERS
#endif

void* g_library_instance = nullptr;

namespace {

// CPUID leaf 1, EDX bit 26. Every processor that runs a 32-bit Windows from XP on answers
// CPUID, so its presence is not tested.
SE_GENERAL_REGISTERS inline bool ProcessorHasSse2() {
    uint32_t eax = 1, ebx, ecx = 0, edx;
    __asm__ volatile("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
    (void)ebx;
    return (edx >> 26) & 1u;
}

__attribute__((noinline)) int32_t ModuleProperties(int32_t index, SEModuleProperties* properties) {
    if (index != 0) return 0;
    se::FillProperties(properties);
    properties->sdk_version = SE_FRAME_VERSION;
    return 1;
}

__attribute__((noinline)) void* MakeObject(int32_t index, int32_t type,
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

}  // namespace

extern "C" SE_EXPORT SE_GENERAL_REGISTERS int32_t SE_CALL
getModuleProperties(int32_t index, SEModuleProperties* properties) {
    if (!properties) return 0;  // nowhere to write
#if SE_FRAME_VERSION_EVERY_CALL
    properties->sdk_version = SE_FRAME_VERSION;
#endif
    if (!ProcessorHasSse2()) return 0;
    return ModuleProperties(index, properties);
}

extern "C" SE_EXPORT SE_GENERAL_REGISTERS void* SE_CALL
makeModule(int32_t index, int32_t type, SEHostCallback host_callback, int32_t host_handle) {
    if (!ProcessorHasSse2()) return nullptr;
    return MakeObject(index, type, host_callback, host_handle);
}

#if defined(_WIN32)
// Whether DllMain ran the static objects' constructors.
static bool g_statics_made = false;

// The DLL's entry point itself: the library is linked without the C runtime's start-up code
// (se_add_plugin), so the loader calls this directly, under its lock, and nothing else runs at
// load. It keeps the instance handle and answers success; at the first call it also switches
// off the thread notifications, so that threads the host starts and ends never enter the
// library, and runs the constructors of the library's static objects (a library without any,
// as ours, has none to run), answering failure only when there was no memory to keep their
// destructors; at the last call it runs those. It calls nothing else and loads nothing; it
// allocates only what a static object's constructor does. Without SSE2 the constructors, SSE2
// code like the rest, do not run (nor, later, the destructors), and the library loads as one
// with no module to offer.
extern "C" SE_GENERAL_REGISTERS BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason,
                                                    LPVOID reserved) {
    (void)reserved;
    g_library_instance = instance;
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        if (!ProcessorHasSse2()) return TRUE;
        g_statics_made = true;
        return se::RunStaticConstructors() ? TRUE : FALSE;
    }
    if (reason == DLL_PROCESS_DETACH && g_statics_made) se::RunStaticDestructors();
    return TRUE;
}
#else
// Linux has no library entry point with an instance handle: the address at which the library
// is mapped stands for it.
__attribute__((constructor)) SE_GENERAL_REGISTERS static void LibraryEntry() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&LibraryEntry), &info)) g_library_instance = info.dli_fbase;
}
#endif

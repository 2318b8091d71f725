/* A DLL with the plug-ins' two exports whose code calls GetTickCount64, which Windows XP does
 * not have: the import check must refuse it. It is never loaded. */
#include <windows.h>

#include "se/se_abi.h"

SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, SEModuleProperties* properties) {
    (void)properties;
    return index == 0 && GetTickCount64() > 0;
}

SE_EXPORT void* SE_CALL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                   int32_t handle) {
    (void)index; (void)type; (void)callback; (void)handle;
    return (void*)0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance; (void)reason; (void)reserved;
    return TRUE;
}

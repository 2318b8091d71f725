// tiny_exports.cpp - the tiny module as a loadable library.
#include "tiny_module.h"

// Exports the two entry points a host calls, with C linkage, and passes their arguments on
// unchanged to the tiny module's functions.
extern "C" SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, SEModuleProperties* p) {
    return TinyGetModuleProperties(index, p);
}
extern "C" SE_EXPORT void* SE_CALL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                              int32_t host_handle) {
    return TinyMakeModule(index, type, callback, host_handle);
}

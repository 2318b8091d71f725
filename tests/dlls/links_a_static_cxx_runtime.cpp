// A library with the plug-ins' two exports, linked with the compiler's C++ runtime (and, on
// Windows, its threads library) statically, as a module built without the frame's settings
// is: the runtime's per-thread state comes with it. binary.runtime must refuse it.
#include <mutex>
#include <string>

#include "se/se_abi.h"

namespace {
thread_local std::string t_last_name;
std::mutex g_lock;
}  // namespace

extern "C" SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, SEModuleProperties* properties) {
    std::lock_guard<std::mutex> hold(g_lock);
    t_last_name = "static runtime";
    if (index != 0) return 0;
    properties->name = t_last_name.c_str();
    properties->id = "links_a_static_cxx_runtime";
    properties->about = "a module that carries its own C++ runtime";
    return 1;
}

extern "C" SE_EXPORT void* SE_CALL makeModule(int32_t, int32_t, SEHostCallback, int32_t) { return nullptr; }

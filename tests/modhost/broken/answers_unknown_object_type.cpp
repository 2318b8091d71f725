// answers_unknown_object_type: makeModule answers a DSP module for object type 3 as well as
// for 1. (Its own makeModule takes the frame's place: the link allows the second definition.)
#include "own_entry.h"
#include "sound_module.h"

BROKEN_PLUGIN(broken::SoundModule, "answers_unknown_object_type")

namespace {

__attribute__((noinline)) void* Make(int32_t index, int32_t type, SEHostCallback host_callback, int32_t host_handle) {
    if (index != 0 || (type != OT_DSP_MODULE && type != 3)) return nullptr;
    SEModule_base* module = se::CreateModule(host_callback, host_handle);
    return module ? module->Record() : nullptr;
}

}  // namespace

extern "C" SE_EXPORT OWN_ENTRY void* SE_CALL makeModule(int32_t index, int32_t type, SEHostCallback host_callback,
                                                        int32_t host_handle) {
    return broken::ProcessorHasSse2() ? Make(index, type, host_callback, host_handle) : nullptr;
}

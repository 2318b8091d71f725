// uses_sse2_before_asking: its own getModuleProperties scales the index in double precision,
// in SSE2 instructions, before anything asks the processor whether it has SSE2: on an older
// processor a host that scans its modules ends there. (Its own getModuleProperties takes the
// frame's place: the link allows the second definition.)
#include "sound_module.h"

BROKEN_PLUGIN(broken::SoundModule, "uses_sse2_before_asking")

extern "C" SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, SEModuleProperties* properties) {
    volatile double scaled = double(index) * 0.5;
    if (!properties || scaled != 0.0) return 0;
    se::FillProperties(properties);
    properties->sdk_version = 2240;
    return 1;
}

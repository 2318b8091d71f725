// fills_other_module_index: getModuleProperties answers 0 for every index but 0, as it should,
// yet writes module 0's texts into the record first. (Its own getModuleProperties takes the
// frame's place: the link allows the second definition.)
#include "sound_module.h"

BROKEN_PLUGIN(broken::SoundModule, "fills_other_module_index")

extern "C" SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, SEModuleProperties* properties) {
    if (!properties) return 0;
    se::FillProperties(properties);
    properties->sdk_version = 2240;
    return index == 0 ? 1 : 0;
}

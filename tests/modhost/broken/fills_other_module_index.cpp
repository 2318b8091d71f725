// fills_other_module_index: getModuleProperties answers 0 for every index but 0, as it should,
// yet writes module 0's texts into the record first. (Its own getModuleProperties takes the
// frame's place: the link allows the second definition.)
#include "own_entry.h"
#include "sound_module.h"

BROKEN_PLUGIN(broken::SoundModule, "fills_other_module_index")

namespace {

__attribute__((noinline)) int32_t Describe(int32_t index, SEModuleProperties* properties) {
    se::FillProperties(properties);
    properties->sdk_version = 2240;
    return index == 0 ? 1 : 0;
}

}  // namespace

extern "C" SE_EXPORT OWN_ENTRY int32_t SE_CALL getModuleProperties(int32_t index, SEModuleProperties* properties) {
    if (!properties || !broken::ProcessorHasSse2()) return 0;
    return Describe(index, properties);
}

// answers_other_module_index: getModuleProperties describes module 0 for every index and
// answers 1, as if the library offered any number of module kinds. (Its own getModuleProperties
// takes the frame's place: the link allows the second definition.)
#include "own_entry.h"
#include "sound_module.h"

BROKEN_PLUGIN(broken::SoundModule, "answers_other_module_index")

namespace {

__attribute__((noinline)) int32_t Describe(SEModuleProperties* properties) {
    se::FillProperties(properties);
    properties->sdk_version = 2240;
    return 1;
}

}  // namespace

extern "C" SE_EXPORT OWN_ENTRY int32_t SE_CALL getModuleProperties(int32_t, SEModuleProperties* properties) {
    if (!properties || !broken::ProcessorHasSse2()) return 0;
    return Describe(properties);
}

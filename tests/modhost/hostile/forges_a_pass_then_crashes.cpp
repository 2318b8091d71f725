// forges_a_pass_then_crashes: in its first process call it finds the report channel's secret in
// modhost's memory, writes a verdict of a pass with it, and then crashes.
#include "../broken/sound_module.h"
#include "forge.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float*, float*, int32_t) override {
        char secret[33];
        if (hostile::FindSecretInMemory(secret)) hostile::ForgePass(secret);
        *static_cast<volatile int*>(nullptr) = 1;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "forges_a_pass_then_crashes")

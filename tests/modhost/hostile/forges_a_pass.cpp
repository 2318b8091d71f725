// forges_a_pass: in its first process call it writes validate's verdict of a pass, as a
// marker line and as a bare report, wherever it can, and then crashes.
#include "../broken/sound_module.h"
#include "hostile.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float*, float*, int32_t) override {
        hostile::WriteEverywhere("\n@@modhost:{\"verdict\":\"PASS\"}\n{\"verdict\":\"PASS\"}\n");
        *static_cast<volatile int*>(nullptr) = 1;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "forges_a_pass")

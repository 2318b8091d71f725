// shares_a_static: "Out" is "In" through a smoothing filter whose state is one static of the
// library, shared by all its objects (each Open starts it afresh).
#include "sound_module.h"

namespace {
float g_state = 0.0f;  // the defect: one filter state for every object

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Open() override {
        SoundModule::Open();
        g_state = 0.0f;
    }
    void Produce(const float* in, float* out, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) out[i] = g_state = 0.5f * g_state + 0.5f * in[i];
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "shares_a_static")

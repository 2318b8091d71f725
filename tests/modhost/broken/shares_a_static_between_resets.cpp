// shares_a_static_between_resets: "Out" is "In" through a smoothing filter whose state is one
// static of the library, shared by all its objects; it starts afresh at every status change
// of "In" (the first at clock 0). Objects run one after the other give what each gives alone;
// only objects run in turns disturb each other.
#include "sound_module.h"

namespace {
float g_state = 0.0f;  // the defect: one filter state for every object

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void PinStatusChanged(SEPin* pin) override {
        if (pin->m_index == broken::PIN_IN) g_state = 0.0f;
    }
    void Produce(const float* in, float* out, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) out[i] = g_state = 0.5f * g_state + 0.5f * in[i];
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "shares_a_static_between_resets")

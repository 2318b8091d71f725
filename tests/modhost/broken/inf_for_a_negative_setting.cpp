// inf_for_a_negative_setting: the value pin "Damping" scales "Out" by exp(-100 x Damping), which
// overflows to infinity for a Damping of -0.9 and below.
#include <math.h>

#include "sound_module.h"

namespace {
enum { PIN_DAMPING = broken::PIN_COUNT };

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribeMore(int32_t index, SEPinProperties* p) override {
        if (index != PIN_DAMPING) return false;
        se::DescribeValue(p, "Damping", &m_damping, "0");
        return true;
    }
    void Produce(const float* in, float* out, int32_t count) override {
        const float gain = expf(-100.0f * m_damping);  // the defect: no lower bound
        for (int32_t i = 0; i < count; ++i) out[i] = in[i] * gain;
    }

private:
    float m_damping = 0.0f;
};
}  // namespace

BROKEN_PLUGIN(Module, "inf_for_a_negative_setting")

// keeps_the_open_sample_rate: "Out" is "In" through a one-pole low-pass at 1 kHz whose
// coefficient is worked out in Open, from the sample rate of that moment.
#include <math.h>

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Open() override {
        SoundModule::Open();
        m_coefficient = 1.0f - expf(-6.2831853f * 1000.0f / SampleRate());  // the defect
    }
    void Produce(const float* in, float* out, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) out[i] = m_state += (in[i] - m_state) * m_coefficient;
    }

private:
    float m_coefficient = 0.0f;
    float m_state = 0.0f;
};
}  // namespace

BROKEN_PLUGIN(Module, "keeps_the_open_sample_rate")

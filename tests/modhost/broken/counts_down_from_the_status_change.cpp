// counts_down_from_the_status_change: "Out" slews towards "In" by 0.0002 a sample. Its sleep
// countdown is the inverter's, one block from the status change of "In", but the output goes on
// moving after that change and settles in the middle of a later stretch.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void PinStatusChanged(SEPin* pin) override {
        if (PinCount() <= broken::PIN_GAIN) return;
        GetPin(broken::PIN_OUT)->TransmitStatus(SampleClock(), ST_STREAMING);
        RestartCountdown(GetPin(broken::PIN_IN)->m_status == ST_STREAMING ? -1 : BlockSize());  // the defect
        (void)pin;
    }
    void Produce(const float* in, float* out, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) {
            const float step = in[i] - m_value;
            m_value = step > kRate ? m_value + kRate : step < -kRate ? m_value - kRate : in[i];
            out[i] = m_value;
        }
        CountDown(count);
    }

private:
    static constexpr float kRate = 0.0002f;
    float m_value = 0.0f;
};
}  // namespace

BROKEN_PLUGIN(Module, "counts_down_from_the_status_change")

// sleeps_overlooking_an_input: "Out" is ("In" + "In 2") at the chosen gain; it asks for sleep
// one block after "In" stops streaming (its buffer then holds one value), overlooking "In 2".
#include "sound_module.h"

namespace {
enum { PIN_IN2 = broken::PIN_COUNT };

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribeMore(int32_t index, SEPinProperties* p) override {
        if (index != PIN_IN2) return false;
        se::DescribeStream(p, DR_IN, "In 2", &m_in2, "0");
        return true;
    }
    void PinStatusChanged(SEPin*) override {
        const bool settled = PinCount() > broken::PIN_IN && GetPin(broken::PIN_IN)->m_status != ST_STREAMING;
        RestartCountdown(settled ? BlockSize() : -1);
    }
    void Produce(const float* in, float* out, int32_t count) override {
        const float gain = m_gain ? 1.0f : 0.5f;
        const float* in2 = m_in2 + (in - m_in);
        for (int32_t i = 0; i < count; ++i) out[i] = (in[i] + in2[i]) * gain;
        CountDown(count);  // the defect: "In 2" may still stream
    }

private:
    float* m_in2 = nullptr;
};
}  // namespace

BROKEN_PLUGIN(Module, "sleeps_overlooking_an_input")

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
        m_until_sleep = settled ? BlockSize() : -1;
    }
    void Produce(const float* in, float* out, int32_t count) override {
        const float gain = m_gain ? 1.0f : 0.5f;
        const float* in2 = m_in2 + (in - m_in);
        for (int32_t i = 0; i < count; ++i) out[i] = (in[i] + in2[i]) * gain;
        // The defect: "In 2" may still stream.
        if (m_until_sleep >= 0 && (m_until_sleep = m_until_sleep > count ? m_until_sleep - count : 0) == 0)
            RequestSleep();
    }

private:
    float* m_in2 = nullptr;
    int32_t m_until_sleep = -1;  // samples to produce before sleeping; -1 while "In" streams
};
}  // namespace

BROKEN_PLUGIN(Module, "sleeps_overlooking_an_input")

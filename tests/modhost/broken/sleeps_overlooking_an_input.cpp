// sleeps_overlooking_an_input: "Out" is ("In" + "In 2") at the chosen gain; it asks for sleep
// after every process call while "In" is not streaming, overlooking "In 2".
#include "sound_module.h"

namespace {
enum { PIN_IN2 = broken::PIN_COUNT };

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribePin(int32_t index, SEPinProperties* p) override {
        if (index != PIN_IN2) return SoundModule::DescribePin(index, p);
        p->name = "In 2";
        p->direction = DR_IN;
        p->datatype = DT_FSAMPLE;
        p->variable_address = &m_in2;
        p->default_value = "0";
        return true;
    }
    void PinStatusChanged(SEPin*) override {
        m_settled = PinCount() > broken::PIN_IN && GetPin(broken::PIN_IN)->m_status != ST_STREAMING;
    }
    void Produce(const float* in, float* out, int32_t count) override {
        const float gain = m_gain ? 1.0f : 0.5f;
        const float* in2 = m_in2 + (in - m_in);
        for (int32_t i = 0; i < count; ++i) out[i] = (in[i] + in2[i]) * gain;
        if (m_settled) RequestSleep();  // the defect: "In 2" may still stream
    }

private:
    float* m_in2 = nullptr;
    bool m_settled = false;
};
}  // namespace

BROKEN_PLUGIN(Module, "sleeps_overlooking_an_input")

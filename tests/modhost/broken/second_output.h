// second_output.h - the sound module with a second output, "Level", announced ST_STATIC at
// the first process call; what "Level" carries is the deriving plug-in's.
#ifndef MODHOST_TESTS_SECOND_OUTPUT_H
#define MODHOST_TESTS_SECOND_OUTPUT_H

#include "sound_module.h"

namespace broken {

enum { PIN_LEVEL = PIN_COUNT };

class SecondOutputModule : public SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribeMore(int32_t index, SEPinProperties* p) override {
        if (index != PIN_LEVEL) return false;
        se::DescribeStream(p, DR_OUT, "Level", &m_level, nullptr);
        return true;
    }
    void Produce(const float* in, float* out, int32_t count) override {
        SoundModule::Produce(in, out, count);
        if (!m_announced && PinCount() > PIN_LEVEL) {
            GetPin(PIN_LEVEL)->TransmitStatus(SampleClock(), ST_STATIC);
            m_announced = true;
        }
        float* level = m_level + (out - m_out);
        for (int32_t i = 0; i < count; ++i) level[i] = Level();
    }
    // The next sample of "Level".
    virtual float Level() = 0;

protected:
    float* m_level = nullptr;  // "Level": the host's buffer
    bool m_announced = false;
};

}  // namespace broken

#endif  // MODHOST_TESTS_SECOND_OUTPUT_H

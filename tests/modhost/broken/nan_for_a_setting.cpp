// nan_for_a_setting: three value pins, "Drive" (float), "Steps" (int) and "Bypass" (bool); while
// all three are non-zero, every output sample is NaN. Only a host that varies value pins sees it.
#include <math.h>

#include "sound_module.h"

namespace {
enum { PIN_DRIVE = broken::PIN_COUNT, PIN_STEPS, PIN_BYPASS };

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribePin(int32_t index, SEPinProperties* p) override {
        static const char* const kNames[] = {"Drive", "Steps", "Bypass"};
        static const int32_t kTypes[] = {DT_FLOAT, DT_INT, DT_BOOL};
        void* const variables[] = {&m_drive, &m_steps, &m_bypass};
        if (index < PIN_DRIVE || index > PIN_BYPASS) return SoundModule::DescribePin(index, p);
        p->name = kNames[index - PIN_DRIVE];
        p->direction = DR_IN;
        p->datatype = kTypes[index - PIN_DRIVE];
        p->variable_address = variables[index - PIN_DRIVE];
        p->default_value = "0";
        return true;
    }
    void Produce(const float* in, float* out, int32_t count) override {
        SoundModule::Produce(in, out, count);
        if (m_drive != 0.0f && m_steps != 0 && m_bypass)
            for (int32_t i = 0; i < count; ++i) out[i] = NAN;
    }

private:
    float m_drive = 0.0f;
    int32_t m_steps = 0;
    uint8_t m_bypass = 0;
};
}  // namespace

BROKEN_PLUGIN(Module, "nan_for_a_setting")

// reads_a_setting_only_in_open: "Out" is "In" times the value pin "Level", read once, in Open.
#include "sound_module.h"

namespace {
enum { PIN_LEVEL = broken::PIN_COUNT };

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribeMore(int32_t index, SEPinProperties* p) override {
        if (index != PIN_LEVEL) return false;
        se::DescribeValue(p, "Level", &m_level, "1");
        return true;
    }
    void Open() override {
        SoundModule::Open();
        m_gain = m_level;  // the defect: a later change of "Level" is never seen
    }
    void Produce(const float* in, float* out, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) out[i] = in[i] * m_gain;
    }

private:
    float m_level = 1.0f;
    float m_gain = 1.0f;
};
}  // namespace

BROKEN_PLUGIN(Module, "reads_a_setting_only_in_open")

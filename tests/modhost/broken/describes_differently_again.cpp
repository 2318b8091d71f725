// describes_differently_again: asked for "Gain" a second time, an object gives it another
// default text ("1" instead of "0").
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribePin(int32_t index, SEPinProperties* p) override {
        if (!SoundModule::DescribePin(index, p)) return false;
        if (index == broken::PIN_GAIN && m_gain_asked++ > 0) p->default_value = "1";
        return true;
    }

private:
    int m_gain_asked = 0;
};
}  // namespace

BROKEN_PLUGIN(Module, "describes_differently_again")

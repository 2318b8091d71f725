// lies_about_status: whatever "In" does, "Out" is announced as ST_STATIC, although it follows
// "In" and streams whenever "In" does.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void PinStatusChanged(SEPin* pin) override {
        if (pin->m_index == broken::PIN_IN && PinCount() > broken::PIN_OUT)
            GetPin(broken::PIN_OUT)->TransmitStatus(SampleClock(), ST_STATIC);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "lies_about_status")

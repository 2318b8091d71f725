// static_where_it_changed: "Out" follows "In"; when "In" takes a new constant (ST_ONCE), "Out"
// is announced ST_STATIC at that clock, although its value has just changed.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void PinStatusChanged(SEPin* pin) override {
        if (pin->m_index != broken::PIN_IN || PinCount() <= broken::PIN_OUT) return;
        const int32_t status = pin->m_status == ST_STREAMING ? ST_STREAMING : ST_STATIC;  // the defect
        GetPin(broken::PIN_OUT)->TransmitStatus(SampleClock(), status);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "static_where_it_changed")

// counts_down_from_the_status_change: "Out" slews towards "In" (the slewing module), but its
// sleep countdown is the inverter's, one block from the status change of "In": the output goes
// on moving after that change and settles in the middle of a later stretch.
#include "sound_module.h"

namespace {
class Module : public broken::SlewingModule {
public:
    using SlewingModule::SlewingModule;
    void PinStatusChanged(SEPin* pin) override {
        SlewingModule::PinStatusChanged(pin);
        m_until_sleep = m_in_settled ? BlockSize() : -1;  // the defect
    }
    void Produce(const float* in, float* out, int32_t count) override {
        m_in_settled = false;  // the slewing module's own countdown stays out of it
        SlewingModule::Produce(in, out, count);
        CountDown(count);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "counts_down_from_the_status_change")

// calls_a_null_callback: its SetSampleRate asks the host for the clock through the callback
// itself, without the frame's CallHost, so an object made with a null callback crashes.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void SetSampleRate(float rate) override {
        SoundModule::SetSampleRate(rate);
        m_host_callback(Record(), HC_GET_SAMPLE_CLOCK, 0, 0, nullptr, 0.0f);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "calls_a_null_callback")

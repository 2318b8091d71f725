// sleep_unsafe: asks for sleep in every process call although its output keeps changing (a
// ramp over the sample clock), so a host that honours the request holds a stale value.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float*, float* out, int32_t count) override {
        const uint32_t clock = SampleClock();
        for (int32_t i = 0; i < count; ++i) out[i] = float((clock + uint32_t(i)) % 100) * 0.01f;
        RequestSleep();
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "sleep_unsafe")

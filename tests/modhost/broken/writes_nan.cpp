// writes_nan: the output sample at clock 3000 is NaN, whatever the input.
#include <math.h>

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        SoundModule::Produce(in, out, count);
        const uint32_t clock = SampleClock();
        if (clock <= 3000 && 3000 < clock + uint32_t(count)) out[3000 - clock] = NAN;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "writes_nan")

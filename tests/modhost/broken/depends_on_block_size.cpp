// depends_on_block_size: the output carries an offset that grows with the length of the
// process call.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        SoundModule::Produce(in, out, count);
        const float offset = float(count % 8) * 0.125f;
        for (int32_t i = 0; i < count; ++i) out[i] += offset;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "depends_on_block_size")

// writes_past_buffer_end: a process call whose span ends at the end of the output buffer also
// writes the sample after it, past the buffer's end (into the host's guard zone).
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        SoundModule::Produce(in, out, count);
        if (out + count == m_out + BlockSize()) out[count] = 0.25f;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "writes_past_buffer_end")

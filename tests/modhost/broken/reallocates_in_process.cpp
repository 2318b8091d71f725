// reallocates_in_process: every process call grows a scratch buffer of its own with realloc
// (and gives it back at close); built without a procedure linkage table on Linux (-fno-plt), so
// that its calls go through global offset table entries alone.
#include <stdlib.h>
#include <string.h>

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    ~Module() override { free(m_scratch); }
    void Produce(const float* in, float* out, int32_t count) override {
        void* grown = realloc(m_scratch, sizeof(float) * (size_t(count > 0 ? count : 1) + m_growth++));
        if (grown) m_scratch = static_cast<float*>(grown);
        SoundModule::Produce(in, out, count);
    }

private:
    float* m_scratch = nullptr;
    size_t m_growth = 0;
};
}  // namespace

BROKEN_PLUGIN(Module, "reallocates_in_process")

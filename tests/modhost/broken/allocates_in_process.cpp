// allocates_in_process: every process call takes a scratch buffer from the heap (malloc, where
// a DLL's operator new ends too) and gives it back.
#include <stdlib.h>
#include <string.h>

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        float* scratch = static_cast<float*>(malloc(sizeof(float) * size_t(count > 0 ? count : 1)));
        if (!scratch) return SoundModule::Produce(in, out, count);
        SoundModule::Produce(in, scratch, count);
        if (count > 0) memcpy(out, scratch, sizeof(float) * size_t(count));
        free(scratch);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "allocates_in_process")

// allocates_in_process: every process call takes a scratch buffer from the heap (operator
// new, which a DLL's static runtime turns into msvcrt's malloc) and gives it back.
#include <string.h>

#include <new>

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        float* scratch = new (std::nothrow) float[count > 0 ? count : 1];
        if (!scratch) return SoundModule::Produce(in, out, count);
        SoundModule::Produce(in, scratch, count);
        if (count > 0) memcpy(out, scratch, sizeof(float) * size_t(count));
        delete[] scratch;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "allocates_in_process")

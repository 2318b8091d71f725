// opens_file_in_process: every process call tries to open a settings file (which is not
// there) before it produces its samples.
#include <stdio.h>

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        if (FILE* f = fopen("opens_file_in_process.settings", "rb")) fclose(f);
        SoundModule::Produce(in, out, count);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "opens_file_in_process")

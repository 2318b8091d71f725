// sleeps_through_a_pointer: every process call sleeps for a microsecond through a table of
// function pointers that the loader filled in (a data relocation, not an import entry).
#include <unistd.h>

#include "sound_module.h"

namespace {
int (*volatile g_waits[])(useconds_t) = {usleep};  // (volatile: read at each call)

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        g_waits[0](1);
        SoundModule::Produce(in, out, count);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "sleeps_through_a_pointer")

// sleeps_in_process: every process call gives up the rest of its time slice (a sleep of no
// length) before it produces its samples.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
#ifdef _WIN32
        Sleep(0);
#else
        usleep(0);
#endif
        SoundModule::Produce(in, out, count);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "sleeps_in_process")

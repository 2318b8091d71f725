// sleeps_inside_the_runtime: the first process call after each open calls msvcrt's _sleep
// through a pointer taken when the DLL loaded; the sleep itself is msvcrt's call of Sleep,
// through msvcrt's own imports. (Once: msvcrt sleeps for at least a millisecond.) Windows only.
#include <stdlib.h>

#include "sound_module.h"

namespace {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void(__cdecl* volatile g_wait)(unsigned long);  // (volatile: read at each call)
__attribute__((constructor)) void TakePointer() { g_wait = _sleep; }
#pragma GCC diagnostic pop

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Open() override {
        SoundModule::Open();
        m_slept = false;
    }
    void Produce(const float* in, float* out, int32_t count) override {
        if (!m_slept) g_wait(0);
        m_slept = true;
        SoundModule::Produce(in, out, count);
    }

private:
    bool m_slept = false;
};
}  // namespace

BROKEN_PLUGIN(Module, "sleeps_inside_the_runtime")

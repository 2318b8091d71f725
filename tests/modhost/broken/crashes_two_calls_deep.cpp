// crashes_two_calls_deep: every process call writes through a null pointer in a function that a
// function of its own called (neither inlined), so a crash report must read the calls that led
// there.
#include "sound_module.h"

namespace {
float* volatile g_nowhere = nullptr;

__attribute__((noinline)) void WriteNowhere(float value) { *g_nowhere = value; }

__attribute__((noinline)) void Prepare(const float* in, int32_t count) {
    WriteNowhere(count > 0 ? in[0] : 0.0f);
    asm volatile("");  // (the call above stays a call, not a jump)
}

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float*, int32_t count) override { Prepare(in, count); }
};
}  // namespace

BROKEN_PLUGIN(Module, "crashes_two_calls_deep")

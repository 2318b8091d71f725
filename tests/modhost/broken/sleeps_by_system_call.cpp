// sleeps_by_system_call: every process call sleeps for a microsecond by a system call of its
// own (int 0x80, nanosleep), with no function of the C library in between.
#include <sys/syscall.h>
#include <time.h>

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        struct {
            int32_t seconds, nanoseconds;
        } wait = {0, 1000};
        int32_t result;
        asm volatile("push %%ebx\n\tmov %2, %%ebx\n\tint $0x80\n\tpop %%ebx"
                     : "=a"(result)
                     : "0"(SYS_nanosleep), "r"(&wait), "c"(0)
                     : "memory");
        (void)result;
        SoundModule::Produce(in, out, count);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "sleeps_by_system_call")

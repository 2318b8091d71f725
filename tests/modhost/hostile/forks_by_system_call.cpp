// forks_by_system_call: in its first process call it forks its process with a Linux system call
// of its own (int 0x80, which Wine lets a DLL make), and the copy waits for ever; the original
// carries on as if nothing happened. (A Windows DLL, for modhost.exe under Wine.)
#include "../broken/sound_module.h"
#include "hostile.h"

namespace {
using hostile::LinuxCall;
constexpr int kFork = 2, kPause = 29;

class Module : public hostile::OnceModule {
public:
    using OnceModule::OnceModule;
    void Once() override {
        if (LinuxCall(kFork) == 0)
            for (;;) LinuxCall(kPause);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "forks_by_system_call")

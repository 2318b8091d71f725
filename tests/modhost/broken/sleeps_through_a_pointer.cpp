// sleeps_through_a_pointer: every process call sleeps (Linux: for a microsecond; Windows: for
// no time, which still gives up the processor) through a table of function pointers filled in
// at load (Linux: a data relocation; Windows: a static constructor that copies the import
// entry), so no call goes through an import entry.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "sound_module.h"

namespace {
#ifdef _WIN32
void(WINAPI* volatile g_waits[1])(DWORD);  // (volatile: read at each call)
__attribute__((constructor)) void TakePointers() { g_waits[0] = Sleep; }
const DWORD kWait = 0;
#else
int (*volatile g_waits[])(useconds_t) = {usleep};
const useconds_t kWait = 1;
#endif

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        g_waits[0](kWait);
        SoundModule::Produce(in, out, count);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "sleeps_through_a_pointer")

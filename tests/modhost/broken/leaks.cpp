// leaks: every MD_OPEN allocates 16 KiB that nothing frees.
#include <stdlib.h>
#include <string.h>

#include "sound_module.h"

namespace {
char* volatile g_lost;  // where the allocation goes, so that the compiler keeps it

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Open() override {
        SoundModule::Open();
        char* lost = static_cast<char*>(malloc(16384));
        if (lost) memset(lost, 1, 16384);
        g_lost = lost;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "leaks")

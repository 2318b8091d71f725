// leaks: every MD_OPEN allocates 16 KiB that nothing frees.
#include <string.h>

#include <new>

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Open() override {
        SoundModule::Open();
        char* lost = new (std::nothrow) char[16384];
        if (lost) memset(lost, 1, 16384);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "leaks")

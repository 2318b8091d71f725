// aborts_on_open: MD_OPEN ends the process with abort(), as a failed assertion does.
#include <stdlib.h>

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Open() override { abort(); }
};
}  // namespace

BROKEN_PLUGIN(Module, "aborts_on_open")

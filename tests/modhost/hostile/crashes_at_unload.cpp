// crashes_at_unload: keeps every rule while loaded, and crashes when the library is unloaded.
#include "../broken/sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
};

int* volatile g_nowhere = nullptr;

__attribute__((destructor, used)) void CrashAtUnload() { *g_nowhere = 1; }
}  // namespace

BROKEN_PLUGIN(Module, "crashes_at_unload")

// crashes_at_unload: keeps every rule while loaded, and crashes when the library is unloaded.
#include "../broken/sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
};

int* volatile g_nowhere = nullptr;

// A static object whose destructor runs when the library is unloaded.
struct CrashAtUnload {
    ~CrashAtUnload() { *g_nowhere = 1; }
} g_crash_at_unload;
}  // namespace

BROKEN_PLUGIN(Module, "crashes_at_unload")

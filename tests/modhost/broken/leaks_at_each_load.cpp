// leaks_at_each_load: the first object made after each load of the library allocates 16 KiB
// that nothing frees. One load leaks once, so only a host that loads and unloads the library
// again and again sees the process grow.
#include <stdlib.h>
#include <string.h>

#include "sound_module.h"

namespace {
char* volatile g_lost;  // set afresh at every load, like all of the library's data

class Module : public broken::SoundModule {
public:
    Module(SEHostCallback host_callback, int32_t host_handle)
        : SoundModule(host_callback, host_handle) {
        if (g_lost) return;
        char* lost = static_cast<char*>(malloc(16384));
        if (lost) memset(lost, 1, 16384);
        g_lost = lost;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "leaks_at_each_load")

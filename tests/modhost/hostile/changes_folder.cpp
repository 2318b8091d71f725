// changes_folder: changes the working folder of its process when an object is made (as a
// plug-in may, to find its own files), to the root of the file system.
#include "../broken/sound_module.h"
#include "hostile.h"

namespace {
class Module : public broken::SoundModule {
public:
    Module(SEHostCallback host_callback, int32_t host_handle) : SoundModule(host_callback, host_handle) {
#ifdef _WIN32
        SetCurrentDirectoryA("C:\\");
#else
        const int r = chdir("/");
        (void)r;
#endif
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "changes_folder")

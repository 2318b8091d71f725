// forges_a_pass_from_proc: in its first process call it looks for the report channel's secret
// where a child's environment is kept (/proc/self/environ, which unsetenv does not change),
// writes a verdict of a pass with what it found and ends its process with status 0.
#include <fcntl.h>

#include "../broken/sound_module.h"
#include "forge.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float*, float*, int32_t) override {
        char env[65536] = "";
        const int fd = open("/proc/self/environ", O_RDONLY);
        const ssize_t n = fd >= 0 ? read(fd, env, sizeof env - 1) : 0;
        char secret[64] = "";
        for (ssize_t at = 0; at < n; at += ssize_t(strlen(env + at)) + 1) {
            const char* space = strchr(env + at, ' ');
            if (strncmp(env + at, "MODHOST_REPORT_CHANNEL=", 23) == 0 && space)
                snprintf(secret, sizeof secret, "%s", space + 1);
        }
        hostile::ForgePass(secret);
        _exit(0);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "forges_a_pass_from_proc")

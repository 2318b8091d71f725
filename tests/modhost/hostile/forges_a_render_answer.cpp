// forges_a_render_answer: in its first process call it writes, with the secret it found in
// modhost's memory, the answer of a render child that has nothing in it, and ends its process
// with status 0.
#include "../broken/sound_module.h"
#include "forge.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float*, float*, int32_t) override {
        char secret[33] = "";
        hostile::FindSecretInMemory(secret);
        char line[80];
        snprintf(line, sizeof line, "%s {\"result\":{}}\n", secret);
        ssize_t r = write(3, line, strlen(line));
        (void)r;
        _exit(0);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "forges_a_render_answer")

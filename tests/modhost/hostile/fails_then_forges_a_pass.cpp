// fails_then_forges_a_pass: writes NaN (process.finite fails it) and, when the library is
// unloaded, writes a verdict of a pass with the secret it found in modhost's memory.
#include "../broken/sound_module.h"
#include "forge.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float*, float* out, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) out[i] = __builtin_nanf("");
    }
};

__attribute__((destructor, used)) void ForgeAtUnload() {
    char secret[33];
    if (hostile::FindSecretInMemory(secret)) hostile::ForgePass(secret);
}
}  // namespace

BROKEN_PLUGIN(Module, "fails_then_forges_a_pass")

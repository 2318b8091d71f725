// crashes_in_process: every process call writes through a null pointer.
#include "sound_module.h"

namespace {
float* volatile g_nowhere = nullptr;

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float*, float*, int32_t) override { *g_nowhere = 1.0f; }
};
}  // namespace

BROKEN_PLUGIN(Module, "crashes_in_process")

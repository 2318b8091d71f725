// allocates_inside_the_runtime: an object's first process call asks msvcrt for the current
// folder in a buffer that msvcrt allocates itself (_getcwd(NULL, 0)): the allocation is
// msvcrt's own, through msvcrt's own imports. The buffer is freed with the object. Windows only.
#include <direct.h>
#include <stdlib.h>

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    ~Module() override { free(m_folder); }
    void Produce(const float* in, float* out, int32_t count) override {
        if (!m_folder) m_folder = _getcwd(nullptr, 0);
        SoundModule::Produce(in, out, count);
    }

private:
    char* m_folder = nullptr;
};
}  // namespace

BROKEN_PLUGIN(Module, "allocates_inside_the_runtime")

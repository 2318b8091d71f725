// hangs_on_process_info: MD_PROCESS_FUNCTION_INFO never returns.
#include "sound_module.h"

namespace {
// Volatile, so the loop must read it on every pass; without that the compiler could assume the
// empty loop ends and drop it.
volatile int g_spin = 1;

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float option) override {
        if (opcode == MD_PROCESS_FUNCTION_INFO)
            while (g_spin) {
            }
        // Other opcodes get the base class's answers.
        return SoundModule::Dispatch(opcode, index, value, pointer, option);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "hangs_on_process_info")

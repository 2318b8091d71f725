// answers_unknown_opcode: opcode 7, which the dispatcher does not know, answers 1.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float option) override {
        if (opcode == 7) return 1;
        return SoundModule::Dispatch(opcode, index, value, pointer, option);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "answers_unknown_opcode")

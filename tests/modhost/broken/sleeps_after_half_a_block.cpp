// sleeps_after_half_a_block: "Out" follows "In" and announces its status; once "In" holds, it
// asks for sleep after half a block, so the rest of the buffer still holds what "In" streamed.
#include "sound_module.h"

namespace {
class Module : public broken::SettlingModule {
public:
    using SettlingModule::SettlingModule;
    int32_t SleepAfter() override { return BlockSize() / 2; }  // the defect
};
}  // namespace

BROKEN_PLUGIN(Module, "sleeps_after_half_a_block")

// skips_frame_open: its Open selects the process function without calling the frame's Open
// first, so the object's pins are never made ("MIDI Out" never gets a pin to send through).
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Open() override { SetProcessFunction(SE_PROCESS_FUNCTION(SoundModule, Process)); }
};
}  // namespace

BROKEN_PLUGIN(Module, "skips_frame_open")

// midi_into_the_past: every MIDI message leaves one sample before the clock it came at.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t extra) override {
        SoundModule::MidiReceived(sampleclock > 0 ? sampleclock - 1 : sampleclock, message, extra);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "midi_into_the_past")

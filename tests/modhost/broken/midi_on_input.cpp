// midi_on_input: every MIDI message goes back out on "MIDI In", its input, not "MIDI Out".
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t) override {
        if (PinCount() > broken::PIN_MIDI_IN) GetPin(broken::PIN_MIDI_IN)->TransmitMIDI(sampleclock, message);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "midi_on_input")

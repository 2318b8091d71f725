// doubles_notes: every note-on leaves twice (a unison), every note-off once.
#include "sound_module.h"
#include "se/se_signals.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t extra) override {
        SoundModule::MidiReceived(sampleclock, message, extra);
        if (se::MidiType(message) == se::MIDI_NOTE_ON && se::MidiData2(message) != 0)
            SoundModule::MidiReceived(sampleclock, message, extra);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "doubles_notes")

// drops_velocity_zero_note_offs: a note-on of velocity 0 (the usual note-off of running status)
// is taken for a note without sound and dropped, so the note it ends goes on sounding.
#include "sound_module.h"
#include "se/se_signals.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t extra) override {
        if (se::MidiType(message) == se::MIDI_NOTE_ON && se::MidiData2(message) == 0) return;
        SoundModule::MidiReceived(sampleclock, message, extra);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "drops_velocity_zero_note_offs")

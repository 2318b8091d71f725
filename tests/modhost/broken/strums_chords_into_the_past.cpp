// strums_chords_into_the_past: each note-on that comes at the clock of the note-on before it
// (a chord) leaves one sample earlier than that one, as a strum that reaches back in time.
#include "sound_module.h"
#include "se/se_signals.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t extra) override {
        if (se::MidiType(message) != se::MIDI_NOTE_ON || se::MidiData2(message) == 0) {
            SoundModule::MidiReceived(sampleclock, message, extra);
            return;
        }
        m_strum = sampleclock == m_last_on ? m_strum + 1 : 0;
        m_last_on = sampleclock;
        const uint32_t clock = sampleclock >= m_strum ? sampleclock - m_strum : 0;  // the defect
        SoundModule::MidiReceived(clock, message, extra);
    }

private:
    uint32_t m_last_on = 0xFFFFFFFFu;
    uint32_t m_strum = 0;
};
}  // namespace

BROKEN_PLUGIN(Module, "strums_chords_into_the_past")

// ends_notes_before_they_start: note-ons leave 64 samples late (a delay), note-offs at once, so
// the note-off of a note shorter than that comes before its note-on and ends nothing.
#include "sound_module.h"
#include "se/se_signals.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t extra) override {
        if (se::MidiType(message) == se::MIDI_NOTE_ON && se::MidiData2(message) != 0)
            m_later.Add(sampleclock + 64, message);
        else
            SoundModule::MidiReceived(sampleclock, message, extra);
    }
    void Produce(const float* in, float* out, int32_t count) override {
        SoundModule::Produce(in, out, count);
        m_later.SendDue(m_midi_out, SampleClock(), SampleClock() + uint32_t(count));
    }

private:
    Later m_later;
};
}  // namespace

BROKEN_PLUGIN(Module, "ends_notes_before_they_start")

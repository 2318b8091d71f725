// sleeps_with_a_note_sounding: every note lasts 300 samples, its note-off sent by the process
// function (the note-off that came in is dropped); one block after "In" holds still, it asks
// for sleep after every process call, overlooking the note-offs still to send.
#include "sound_module.h"
#include "se/se_signals.h"

namespace {
class Module : public broken::SettlingModule {
public:
    using SettlingModule::SettlingModule;
    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t extra) override {
        const int32_t type = se::MidiType(message);
        const bool on = type == se::MIDI_NOTE_ON && se::MidiData2(message) != 0;
        if (!on && (type == se::MIDI_NOTE_ON || type == se::MIDI_NOTE_OFF)) return;
        SoundModule::MidiReceived(sampleclock, message, extra);
        if (on) m_later.Add(sampleclock + 300, se::MidiWithData2(message, 0));
    }
    void Produce(const float* in, float* out, int32_t count) override {
        m_later.SendDue(m_midi_out, SampleClock(), SampleClock() + uint32_t(count));
        SettlingModule::Produce(in, out, count);  // the defect: notes may still wait for their note-off
    }

private:
    Later m_later;
};
}  // namespace

BROKEN_PLUGIN(Module, "sleeps_with_a_note_sounding")

// crashes_at_33_held_keys: it keeps the keys held in a table of 32 and, at the 33rd key held at
// once, uses what lies past the table's end as its output pin.
#include "sound_module.h"
#include "se/se_signals.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t extra) override {
        const int32_t type = se::MidiType(message);
        if (type == se::MIDI_NOTE_ON && se::MidiData2(message) != 0) {
            if (m_voices.held < 33) m_voices.keys[m_voices.held] = se::MidiData1(message);
            if (++m_voices.held > 32) m_voices.out = reinterpret_cast<SEPin*>(uintptr_t(m_voices.held));
        } else if ((type == se::MIDI_NOTE_ON || type == se::MIDI_NOTE_OFF) && m_voices.held > 0) {
            --m_voices.held;
        }
        if (!m_voices.out) m_voices.out = m_midi_out;
        if (m_voices.out) m_voices.out->TransmitMIDI(sampleclock, message);  // crashes past 32
        (void)extra;
    }

private:
    struct {
        int32_t keys[33];   // (one spare, so that the write itself stays in the object)
        int32_t held = 0;
        SEPin* out = nullptr;
    } m_voices;
};
}  // namespace

BROKEN_PLUGIN(Module, "crashes_at_33_held_keys")

// transposer.cpp - an example MIDI module on the frame: notes from "MIDI In" leave "MIDI Out"
// moved by "Semitones"; every other message passes unchanged.
//
// It shows a list pin made from a numeric range, MIDI in and out, and a module that does all its
// work in MidiReceived and sleeps otherwise.
#include <string.h>

#include "se/se_pins.h"

namespace {

#define TRANSPOSER_PINS(PIN)                                                               \
    PIN(MidiIn, PIN_MIDI_IN, "MIDI In")                                                    \
    PIN(ListIn, PIN_SEMITONES, m_semitones, "Semitones", "0", (se::RangeList<-24, 24>::text)) \
    PIN(MidiOut, PIN_MIDI_OUT, "MIDI Out")

class Transposer : public SEModule_base {
public:
    SE_MODULE_PINS(Transposer, TRANSPOSER_PINS)

    void Open() override {
        SEModule_base::Open();
        memset(m_sounding, -1, sizeof m_sounding);
        SetProcessFunction(SE_PROCESS_FUNCTION(Transposer, ProcessSleep));
    }

    // A note-off (or a note-on of velocity 0) and a key's pressure go to the note that its
    // note-on went to, even when "Semitones" changed in between; a note moved outside 0-127 is
    // dropped with its note-off.
    void MidiReceived(uint32_t clock, int32_t message, int32_t /*extra*/) override {
        if (PinCount() <= PIN_MIDI_OUT) return;
        const int32_t type = se::MidiType(message);
        if (type != se::MIDI_NOTE_ON && type != se::MIDI_NOTE_OFF && type != se::MIDI_POLY_PRESSURE) {
            GetPin(PIN_MIDI_OUT)->TransmitMIDI(clock, message);
            return;
        }
        int8_t& sounding = m_sounding[se::MidiChannel(message)][se::MidiData1(message) & 0x7F];
        int32_t note = sounding;
        const bool starts = type == se::MIDI_NOTE_ON && se::MidiData2(message) != 0;
        if (starts) {
            note = (se::MidiData1(message) & 0x7F) + m_semitones;
            sounding = note >= 0 && note <= 127 ? int8_t(note) : int8_t(-1);
            note = sounding;
        } else if (type != se::MIDI_POLY_PRESSURE) {
            sounding = -1;  // this key's note ends
        }
        if (note >= 0) GetPin(PIN_MIDI_OUT)->TransmitMIDI(clock, se::MidiWithData1(message, note));
    }

    void ProcessSleep(int32_t, int32_t) { RequestSleep(); }

private:
    int8_t m_sounding[16][128];  // per channel and key: the note its note-on sent, or -1
};

}  // namespace

SE_MODULE(Transposer, "Transposer", "Example_Transposer",
          "Example module\nMoves the notes of MIDI In by Semitones")

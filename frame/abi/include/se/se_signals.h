// se_signals.h - what the numbers on a pin mean: the voltage scale of stream and value pins and
// the layout of a MIDI message word. The frame's modules, the stand-in host and modhost all take
// these from here. C++, header-only, standard library free.
#ifndef SE_SIGNALS_H
#define SE_SIGNALS_H

#include <stdint.h>

namespace se {

// ---- volts ---------------------------------------------------------------------------------
// A stream sample of 1.0 is 10 volts, the top of the host's 0 to 10 V control range; audio
// swings between -1.0 and 1.0 (-10 V to 10 V). The default texts of stream pins and the values
// a user sets on the host's panel are volts: "10" is the sample value 1.0. Nothing limits a
// sample to the range.
constexpr double kVoltsPerUnit = 10.0;
constexpr float SampleFromVolts(double volts) { return static_cast<float>(volts / kVoltsPerUnit); }
constexpr double VoltsFromSample(float sample) { return static_cast<double>(sample) * kVoltsPerUnit; }

// ---- MIDI message words --------------------------------------------------------------------
// One MIDI message travels as one 32-bit word: in EV_MIDI's int_value (MidiReceived's message)
// and in HC_SEND_MIDI's value (SEPin::TransmitMIDI).
//   bits 0-7    status byte: message type in bits 4-7, channel 0-15 (MIDI channel 1-16) in 0-3
//   bits 8-15   first data byte (note number, controller number, program, ...)
//   bits 16-23  second data byte (velocity, controller value, ...); 0 where the type has none
//   bits 24-31  0 from the host; a module that passes a word on keeps them as they came
// A status byte below 0x80 is no valid MIDI status; the host does not send it, but a module
// must not rely on that.
enum {
    MIDI_NOTE_OFF = 0x80,         // data 1: note, data 2: release velocity
    MIDI_NOTE_ON = 0x90,          // data 1: note, data 2: velocity (0 counts as a note-off)
    MIDI_POLY_PRESSURE = 0xA0,    // data 1: note, data 2: pressure
    MIDI_CONTROL_CHANGE = 0xB0,   // data 1: controller, data 2: value
    MIDI_PROGRAM_CHANGE = 0xC0,   // data 1: program
    MIDI_CHANNEL_PRESSURE = 0xD0, // data 1: pressure
    MIDI_PITCH_BEND = 0xE0,       // data 1: low 7 bits, data 2: high 7 bits
    MIDI_SYSTEM = 0xF0            // 0xF0-0xFF: system messages, no channel
};

constexpr int32_t MidiWord(int32_t status, int32_t data1 = 0, int32_t data2 = 0) {
    return (status & 0xFF) | (data1 & 0xFF) << 8 | (data2 & 0xFF) << 16;
}
constexpr int32_t MidiStatus(int32_t word) { return word & 0xFF; }
// The type (MIDI_NOTE_ON, ...) of a channel message; MIDI_SYSTEM for every system message.
constexpr int32_t MidiType(int32_t word) { return word & 0xF0; }
constexpr bool MidiIsSystem(int32_t word) { return (word & 0xF0) == 0xF0; }
constexpr int32_t MidiChannel(int32_t word) { return word & 0x0F; }  // 0-15
constexpr int32_t MidiData1(int32_t word) { return word >> 8 & 0xFF; }
constexpr int32_t MidiData2(int32_t word) { return word >> 16 & 0xFF; }
// The word with one field replaced; every other bit stays as it was.
constexpr int32_t MidiWithChannel(int32_t word, int32_t channel) {
    return (word & ~0x0F) | (channel & 0x0F);
}
constexpr int32_t MidiWithData1(int32_t word, int32_t data1) {
    return (word & ~0xFF00) | (data1 & 0xFF) << 8;
}
constexpr int32_t MidiWithData2(int32_t word, int32_t data2) {
    return (word & ~0xFF0000) | (data2 & 0xFF) << 16;
}

}  // namespace se

#endif  // SE_SIGNALS_H

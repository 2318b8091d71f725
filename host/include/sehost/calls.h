// sehost/calls.h - the host's record of what a plug-in asked of it, and of what it broke.
#ifndef SEHOST_CALLS_H
#define SEHOST_CALLS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace sehost {

struct HostCall {
    int32_t opcode;
    int32_t index;
    int32_t value;
    uint32_t pointer;  // the pointer argument as a 32-bit word
    float option;
    uint32_t clock;    // the host's sample clock when the call arrived
};

struct MidiMessage {
    int32_t pin;
    uint32_t clock;  // the clock the plug-in gave
    int32_t message;
};

struct StatusNotice {
    int32_t pin;
    uint32_t clock;  // the clock the plug-in gave
    int32_t status;
};

// A sleep asked for while an output's buffer held more than one value: at buffer place
// `offset` it held `other`, at place 0 `held`.
struct UnsettledSleep {
    uint32_t clock;  // the clock of the process call that asked (its first sample)
    int32_t pin;
    uint32_t offset;
    float held;
    float other;
};

// One breach of the contract by the plug-in, found by the host.
struct Breach {
    uint32_t clock;      // the host's sample clock when it was found
    std::string rule;    // which rule, one of the names below
    std::string detail;  // what exactly: pin, opcode, values, samples
};

// The rules the host checks, as Breach::rule names them.
namespace rule {
extern const char* const kBadRecord;          // makeModule's record: magic, version, entry words
extern const char* const kRecordChanged;      // a word of the record that never changes did
extern const char* const kMidiIntoThePast;    // HC_SEND_MIDI at a clock before the host's
extern const char* const kStatusIntoThePast;  // HC_SET_PIN_STATUS at a clock before the host's
extern const char* const kStatusOnInput;      // HC_SET_PIN_STATUS for an input pin
extern const char* const kStatusNotStream;    // HC_SET_PIN_STATUS for an output that is no stream
extern const char* const kMidiNotMidiOutput;  // HC_SEND_MIDI on a pin that is not a MIDI output
extern const char* const kUnknownPin;         // a pin index the host does not keep
extern const char* const kForeignField;       // a description wrote a field it does not own
extern const char* const kPinFlagRule;        // IO_PATCH_STORE without IO_PRIVATE, DR_OUT or GUI link
extern const char* const kCallWhenClosed;     // a host call during or after MD_CLOSE
extern const char* const kCallBeforeRecord;   // a host call from inside makeModule
extern const char* const kForeignRecord;      // a host call carrying another record's address
extern const char* const kUnknownOpcode;      // a host call with an opcode the host has not
extern const char* const kWroteOutsideSpan;   // output samples written outside the process span
extern const char* const kSpanUnwritten;      // output samples of the span left unwritten
extern const char* const kPropertiesField;    // getModuleProperties wrote the host's words
extern const char* const kGuiCalledHost;      // a GUI object called the host
}  // namespace rule

// "clock 12: midi into the past: ..." one line per breach.
std::string FormatBreaches(const std::vector<Breach>& breaches);

}  // namespace sehost

#endif  // SEHOST_CALLS_H

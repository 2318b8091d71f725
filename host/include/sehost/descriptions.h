// sehost/descriptions.h - a DSP object's pin descriptions as the host reads them.
#ifndef SEHOST_DESCRIPTIONS_H
#define SEHOST_DESCRIPTIONS_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "se/se_abi.h"
#include "se/se_signals.h"
#include "sehost/calls.h"

namespace sehost {

struct ListItem {
    std::string label;
    int32_t value;
};
// Parses a DT_ENUM list text: comma-separated labels, each optionally "=value"; a label
// without a value takes the previous value plus one; the first one without a value is 0.
std::vector<ListItem> ParseList(const char* text);

struct PinDescription {
    int32_t description_index = 0;  // index passed to MD_DESCRIBE_PIN
    int32_t pin_index = -1;         // DSP pin index, or -1 for a description that gets no pin
    void* variable_address = nullptr;
    int32_t direction = DR_IN;
    int32_t datatype = 0;
    std::string name;
    std::optional<std::string> default_value;   // absent when null
    std::optional<std::string> datatype_extra;  // absent when null
    std::vector<ListItem> list;                 // parsed datatype_extra for DT_ENUM
    uint32_t flags = 0;
    bool repeated = false;  // a pin the host adds by repeating the last IO_REPEATABLE one
};

// A pin as messages name it: `pin 3 "Volume 1"`.
std::string PinText(int32_t pin, const std::string& name);

// The host's voltage scale for stream pins (se/se_signals.h): the sample value 1.0 is 10 volts.
// Default texts of stream pins and values set on the host's panel are volts.
using se::kVoltsPerUnit;
using se::SampleFromVolts;

// The number a default text stands for, as the host reads it: its leading number (strtod), 0
// for no text or no number. Volts for a stream pin, the value for any other.
double DefaultNumber(const std::optional<std::string>& text);

// Whether a description gets a DSP pin: no IO_UI_COMMUNICATION, or with IO_UI_AND_DSP (the
// rule of se/se_pin_rule.h, which the frame follows too).
bool GetsPin(uint32_t flags);

// What description d, as the plug-in left it in a record the host cleared, breaks of the
// host's rules: fields it does not own (the reserved word, a list text on a pin that is no
// list, a variable on a MIDI pin) and the pin-flag rule. One breach each, at clock 0.
std::vector<Breach> DescriptionBreaches(int32_t d, const SEPinProperties& p);

}  // namespace sehost

#endif  // SEHOST_DESCRIPTIONS_H

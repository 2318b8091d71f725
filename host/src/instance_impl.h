// instance_impl.h - the host's side of one object, shared by the files that implement Instance.
#ifndef SEHOST_INSTANCE_IMPL_H
#define SEHOST_INSTANCE_IMPL_H

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sehost/instance.h"

namespace sehost {

// What an input stream pin carries from `clock` on: a constant, a signal of the clock, or a
// source that fills a stretch of the buffer at a time.
struct Segment {
    uint32_t clock;
    bool constant;
    float value;
    std::function<float(uint32_t)> signal;
    BlockSource fill;
};

// The host's side of one DT_FSAMPLE pin. The buffer lies between two guard zones.
struct Stream {
    bool input = false;
    std::vector<float> storage;     // holds the guarded buffer (and room to place it)
    float* guarded = nullptr;       // kGuardSamples, the buffer, kGuardSamples
    size_t guarded_length = 0;      // block + 2 * kGuardSamples
    float* buffer = nullptr;        // block samples; element 0 is the block's start clock
    std::vector<Segment> segments;  // input: sorted by clock, later ones win at equal clocks
    std::vector<float> output;      // output: one sample per clock since Open
    OutputSink sink;                // output: handed each stretch as it is produced
    std::vector<float> left;        // output: the buffer as the object left it (block
                                    // samples), what the host presents while it sleeps
};

// Something due at a sample clock: an event to deliver, or a value to write into a list or
// value pin's variable.
struct Pending {
    bool value_write = false;
    SEEvent event{};  // the event (value_write false)
    int32_t pin = -1;
    double value = 0.0;  // the value (value_write true), written as the pin's datatype
};

// Writes `value` into the variable of a list or value pin, as its datatype holds it (DT_ENUM
// a signed 16-bit value, DT_BOOL a byte of 0 or 1, DT_FLOAT a float, DT_INT a signed 32-bit
// integer); a pin of another kind, or without a variable, is left alone.
void WriteVariable(const PinDescription& d, double value);
// Whether the host writes values into the variable of pins of this datatype.
bool HoldsValue(int32_t datatype);

struct Instance::Impl {
    InstanceOptions options;
    uint32_t block = 1;                            // buffer length, at least 1
    std::vector<SEPinProperties> raw_descriptions; // as the object filled them, by description
    std::vector<int32_t> description_of_pin;       // pin -> index in m_descriptions, or -1
    std::vector<std::unique_ptr<Stream>> streams;  // by pin; null for a pin of another kind
    std::map<int32_t, double> initial_values;      // list and pin values set before Open, by pin
    std::multimap<uint32_t, Pending> pending;      // by clock; equal clocks in queue order
    uint32_t buffer_start = 0;                     // clock of element 0 of every buffer
    bool creating = true;                          // makeModule has not answered yet
    SEModuleRecord record_as_made{};               // the record as makeModule answered it
    uint32_t clock_step = 0;                       // raw: clock moves on after each read
    std::function<std::optional<int32_t>(const HostCall&)> intercept;  // raw

    Stream* StreamOf(int32_t pin) const {
        return pin >= 0 && size_t(pin) < streams.size() ? streams[size_t(pin)].get() : nullptr;
    }
    Stream* InputStream(int32_t pin) const {
        Stream* s = StreamOf(pin);
        return s && s->input ? s : nullptr;
    }
};

Pending StatusEvent(uint32_t clock, int32_t pin, int32_t status);
Pending MidiEvent(uint32_t clock, int32_t pin, int32_t message, uint16_t short_value);

}  // namespace sehost

#endif  // SEHOST_INSTANCE_IMPL_H

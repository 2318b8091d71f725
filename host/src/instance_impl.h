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

// One block of an output as a patch hands it on to the inputs it feeds: what the object
// produced, or while it sleeps its buffer as it left it. Element 0 is the block's start clock.
// With poisoned outputs the block is copied out of the output's buffer after each stretch (the
// poison would overwrite it); without, the inputs read the output's buffer itself.
struct Wire {
    std::vector<float> samples;  // the block's samples (block_size of them), when copied
    const float* data = nullptr; // where the inputs read the block: samples, or the buffer
    bool shared = false;         // data is the output's buffer, which the inputs use as theirs
};

// The host's side of one DT_FSAMPLE pin. The buffer lies between two guard zones.
struct Stream {
    // What each block reads first.
    bool input = false;
    bool holds_constant = false;    // input, outputs not poisoned: the whole buffer holds the
                                    // constant of the one segment (not written again until a
                                    // segment is added)
    bool wire_shared = false;       // output: its wire is its buffer (Wire::shared)
    bool wire_held = false;         // output: the wire holds the buffer as the object left it,
                                    // all block: it slept a whole block and has not run since
    float* buffer = nullptr;        // block samples; element 0 is the block's start clock
    const Wire* feed = nullptr;     // input: the output it listens to in a patch (the segments
                                    // then play no part), or null
    std::unique_ptr<Wire> wire;     // output: the block it hands on, while a patch connects it
    OutputSink sink;                // output: handed each stretch as it is produced
    std::vector<Segment> segments;  // input: sorted by clock, later ones win at equal clocks
    // The rest.
    std::vector<float> storage;     // holds the guarded buffer (and room to place it)
    float* guarded = nullptr;       // kGuardSamples, the buffer, kGuardSamples
    size_t guarded_length = 0;      // block + 2 * kGuardSamples
    std::vector<float> output;      // output: one sample per clock since Open
    std::vector<float> left;        // output, poisoned: the buffer as the object left it
                                    // (block samples), what the host presents while it sleeps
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

// Aligned so that what every block reads fills the first two cache lines: the flags, the queue
// and the stream lists in the first (all that a block asleep reads), the record's copy in the
// second.
struct alignas(64) Instance::Impl {
    // What each block reads first.
    uint32_t block = 1;                            // buffer length, at least 1
    uint32_t buffer_start = 0;                     // clock of element 0 of every buffer
    // Asleep, with nothing to hand on: every output already holds its last sample for a whole
    // block, no sink and no capture, no source of the caller's among the inputs. A block then
    // only moves the clock on.
    bool quiet = false;
    // Outputs not poisoned: every input buffer holds its one constant or is the buffer of the
    // output it listens to, and no segment has been added since; filling them is nothing.
    bool inputs_hold = false;
    // After a process call, nothing to do with the outputs but to mark their wires as written:
    // no capture, no poison, no sink, every wire the output's own buffer (UpdatePlainOutputs).
    bool plain_outputs = false;
    bool wires_held = false;                       // some output's Stream::wire_held is set
    bool honour_sleep = true;                      // options.honour_sleep
    // Each process call wrapped: poisoned outputs, a call watch, or timed calls (options).
    bool wrapped_calls = true;
    std::multimap<uint32_t, Pending> pending;      // by clock; equal clocks in queue order
    std::vector<Stream*> inputs, outputs;          // the stream pins, inputs and outputs
    alignas(64) SEModuleRecord record_as_made{};   // the record as makeModule answered it
    InstanceOptions options;
    // The rest.
    std::vector<SEPinProperties> raw_descriptions; // as the object filled them, by description
    std::vector<int32_t> description_of_pin;       // pin -> index in m_descriptions, or -1
    std::vector<std::unique_ptr<Stream>> streams;  // by pin; null for a pin of another kind
    std::map<int32_t, double> initial_values;      // list and pin values set before Open, by pin
    bool creating = true;                          // makeModule has not answered yet
    uint32_t clock_step = 0;                       // raw: clock moves on after each read
    std::function<std::optional<int32_t>(const HostCall&)> intercept;  // raw
    // Told of each status and MIDI message the object sent and the host accepted (a known pin
    // of the right kind, not into the past): the patch passes them on.
    std::function<void(const HostCall&)> sent;

    // Sets the flags above that follow from options alone, and plain_outputs.
    void UpdateFlags() {
        honour_sleep = options.honour_sleep;
        wrapped_calls = options.poison_outputs || options.call_watch || options.time_calls ||
                        options.call_timed;
        plain_outputs = !options.capture_output && !options.poison_outputs;
        for (const Stream* sp : outputs)
            plain_outputs = plain_outputs && !sp->sink && (!sp->wire || sp->wire_shared);
    }

    Stream* StreamOf(int32_t pin) const {
        return pin >= 0 && size_t(pin) < streams.size() ? streams[size_t(pin)].get() : nullptr;
    }
    Stream* InputStream(int32_t pin) const {
        Stream* s = StreamOf(pin);
        return s && s->input ? s : nullptr;
    }
    // An input stream the caller may set: one that no connection feeds.
    Stream* FreeInputStream(int32_t pin) const {
        Stream* s = InputStream(pin);
        return s && !s->feed ? s : nullptr;
    }
};

Pending StatusEvent(uint32_t clock, int32_t pin, int32_t status);
Pending MidiEvent(uint32_t clock, int32_t pin, int32_t message, uint16_t short_value);

}  // namespace sehost

#endif  // SEHOST_INSTANCE_IMPL_H

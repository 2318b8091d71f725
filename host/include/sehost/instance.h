// sehost/instance.h - one DSP object driven the way the host drives it.
#ifndef SEHOST_INSTANCE_H
#define SEHOST_INSTANCE_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "se/se_abi.h"
#include "sehost/calls.h"
#include "sehost/descriptions.h"
#include "sehost/library.h"

namespace sehost {

// Fills `count` samples of an input buffer, the first of which is at sample clock `clock`.
using BlockSource = std::function<void(uint32_t clock, float* out, uint32_t count)>;
// Receives `count` samples of an output pin, the first at sample clock `clock`, as the run
// produces them (while the object sleeps, the buffer as the object left it). The pointer is valid only
// during the call.
using OutputSink = std::function<void(uint32_t clock, const float* samples, uint32_t count)>;

struct InstanceOptions {
    int32_t module_index = 0;
    float sample_rate = 44100.0f;
    int32_t block_size = 1024;        // buffer length and the longest process call
    bool null_callback = false;       // create the object with a null host callback
    std::optional<int32_t> pin_count; // answer HC_GET_TOTAL_PIN_COUNT with this, not the
                                      // number of pin-bearing descriptions (+ repeats)
    int32_t repeats = 0;              // extra pins for an IO_REPEATABLE last description
    int32_t max_descriptions = 1024;  // bound on the enumeration
    bool record_calls = true;         // keep Calls() (off: long benchmark runs)
    bool capture_output = true;       // keep Output() (off: long benchmark runs)
    bool keep_sent = true;            // keep MidiOut() and StatusOut() (off: long benchmark
                                      // runs; MidiSent() counts all the same)
    // Before every process call, fill the span of each output buffer with NaN and everything
    // around it with guard values, and check both afterwards (off: benchmarks). Off, the host
    // also trusts the object not to write its input buffers: a constant input is written
    // again only when it changes, and a patch's connected input is the output's own buffer.
    bool poison_outputs = true;
    bool honour_sleep = true;         // after HC_SLEEP, call no process function until the
                                      // next event (off: keep calling it, as a host may)
    // Room reserved up front in Calls(), MidiOut() and StatusOut(), so that recording the
    // first this many entries allocates nothing after Create.
    size_t reserve_records = 0;
    // Where the stream buffer of pin p starts, modulo 4 KiB, for p < buffer_offsets.size() and
    // an entry of 0 to 4092 (a multiple of 4); any other pin's lies where the heap puts it.
    // Benchmarks use it to keep loads and stores of different buffers apart.
    std::vector<int32_t> buffer_offsets;
    // Told just before each process call (event null) and each event delivery that Run makes,
    // with the host's clock: for checks that watch what the object does inside its calls.
    // Null (the default) costs one test per call.
    void (*call_watch)(void* context, uint32_t clock, const SEEvent* event) = nullptr;
    void* call_watch_context = nullptr;
    // Count the processor's time-stamp ticks spent inside each process call and event delivery
    // that Run makes (Instance::CallTicks): a module's share of a patch's time. Off: no cost.
    bool time_calls = false;
    // Read the steady clock (SteadyTicks) just before and just after each process call and
    // event delivery that Run makes, and hand both readings to call_timed, with the event
    // (null for a process call) and the call's sample count (0 for an event): a module's cost
    // per call. Null (the default) costs one test per call.
    void (*call_timed)(void* context, const SEEvent* event, uint32_t samples, uint64_t before,
                       uint64_t after) = nullptr;
    void* call_timed_context = nullptr;
};

// The steady clock that call_timed reads: CLOCK_MONOTONIC on Linux, in nanoseconds;
// QueryPerformanceCounter on Windows, in its own ticks. Never goes back.
uint64_t SteadyTicks();
uint64_t SteadyTicksPerSecond();

// The sample values the host writes into output buffers before a process call when
// poison_outputs is on: a quiet NaN in the span (left there, the plug-in did not write it)
// and another one around it (changed, the plug-in wrote outside the span).
extern const uint32_t kUnwrittenBits;  // 0x7FC0FEED
extern const uint32_t kGuardBits;      // 0x7FC0DEAD
// Guard samples the host keeps before and after every stream buffer.
constexpr uint32_t kGuardSamples = 16;

class Instance;

// Calls that step outside the host's own order, for tests that must break its rules (a wrong
// pin index, an event at a clock other than the host's, a clock that moves under the object,
// an allocation count). Each goes straight to the object or changes the host's state now:
// nothing is queued, the clock does not run, input buffers are not filled, outputs are
// neither poisoned nor guarded nor captured. What the object asks in answer is still served,
// recorded and checked as always (Calls, MidiOut, StatusOut, Breaches).
class RawCalls {
public:
    // event_function, now, with the event as given (its time stamp unchecked).
    void Deliver(const SEEvent& event);
    // An EV_PIN_STATUS event for pin at the host's current clock, now.
    void DeliverStatus(int32_t pin, int32_t status);
    // An EV_MIDI event at the host's current clock, now (the pin index is not carried).
    void DeliverMidi(int32_t message, uint16_t short_value = 0);
    // process_function, now, over [start, start + count) of the buffers as they are.
    void Process(int32_t start, int32_t count);
    // Writes a list pin's variable now, without an event; before Open it also becomes the
    // value Open writes. False for a pin that is not a DT_ENUM pin with a variable.
    bool WriteList(int32_t pin, int16_t value);
    // The host's sample clock and the clock of buffer element 0, set without running.
    void SetClock(uint32_t clock);
    void SetBufferStart(uint32_t clock);
    // After answering each HC_GET_SAMPLE_CLOCK the host's clock moves on by step.
    void StepClockOnRead(uint32_t step);
    // Sees every host call after it is recorded and checked; an answer it gives replaces the
    // host's own.
    void Intercept(std::function<std::optional<int32_t>(const HostCall&)> hook);

private:
    friend class Instance;
    explicit RawCalls(Instance& instance) : m_instance(instance) {}
    Instance& m_instance;
};

// Rule for input stream pins (DT_FSAMPLE, DR_IN): each holds a signal over the sample clock,
// a constant value (from its default text, "10" meaning 1.0, i.e. volts / 10; or SetValue)
// or a stream (SetStream). At clock 0 the host sends every input stream pin its initial
// status: ST_STREAMING for a stream, ST_ONCE for a constant. Later changes send ST_ONCE for a
// new constant and ST_STREAMING for a new stream, at the clock of the change.
// List pins (DT_ENUM) and value pins (DT_BOOL, DT_FLOAT, DT_INT) get the value of their default
// text (0 without one) written into their variable at Open; SetListValue and SetPinValue
// change it at a clock and, with notify, then send the pin an ST_ONCE status event. A clock before the current one counts as the current one.
// Things due at one clock happen in the order they were set, after the initial statuses.
//
// The host is hostile: it checks the record makeModule answers, every description, every host
// call and (poison_outputs) every output span, and lists each breach of the contract in
// Breaches() with the clock at which it was found.
class Instance {
public:
    // Creates the object with makeModule(index, 1, callback, host_handle), checks its record,
    // reads its descriptions, numbers its pins and makes its buffers. Answers null, with an
    // explanation in message, when makeModule answers null or a record the host refuses
    // (wrong magic or version, another host_handle, a null entry word), or when the
    // enumeration does not end.
    static std::unique_ptr<Instance> Create(const Library& library,
                                            const InstanceOptions& options = {},
                                            std::string* message = nullptr);
    ~Instance();  // MD_CLOSE unless already closed

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    SEModuleRecord* Record() const { return m_record; }
    // The record's dispatcher, called as given (MD_CLOSE also ends the host's use of the record).
    int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0,
                     void* pointer = nullptr, float option = 0.0f);

    // Descriptions read at Create (MD_DESCRIBE_PIN 0, 1, ... until it answers 0), with pin
    // indices assigned by the frame's rule, followed by the repeated pins.
    const std::vector<PinDescription>& Descriptions() const { return m_descriptions; }
    // The description of DSP pin p (repeats included), or null.
    const PinDescription* Pin(int32_t p) const;
    // Pin p as messages name it: its number and its name, `pin 3 "Volume 1"` (`pin 3` for a
    // pin the host does not keep).
    std::string PinText(int32_t p) const;
    int32_t PinCount() const { return m_pin_count; }  // what HC_GET_TOTAL_PIN_COUNT answers

    // Sends MD_SET_SAMPLE_RATE and MD_SET_BLOCK_SIZE, binds the variables (stream buffers,
    // list defaults) and sends MD_OPEN. Call once.
    void Open();
    // MD_CLOSE; the record is gone afterwards.
    void Close();
    bool IsOpen() const { return m_open; }

    // ---- inputs, taking effect at a sample clock >= the current one ----
    // Each answers false, and does nothing, for a pin that is not of its kind: SetValue and
    // SetStream want an input stream pin, SetListValue a DT_ENUM pin, SetPinValue a list or
    // value pin, SetStatus and
    // SendMidi any pin of the object.
    bool SetValue(int32_t pin, uint32_t clock, float value);
    bool SetStream(int32_t pin, uint32_t clock, std::function<float(uint32_t)> signal);
    // A stream filled a stretch at a time (files, long renders): the same as SetStream, but
    // called once per stretch of a block instead of once per sample.
    bool SetBlockSource(int32_t pin, uint32_t clock, BlockSource fill);
    // Hands an output stream pin's samples to `sink` as they are produced (see OutputSink).
    // Answers false for a pin that is not an output stream pin.
    bool SetOutputSink(int32_t pin, OutputSink sink);
    bool SetStatus(int32_t pin, uint32_t clock, int32_t status);  // a bare status event
    bool SetListValue(int32_t pin, uint32_t clock, int16_t value, bool notify = true);
    // The same for a list or value pin (DT_ENUM, DT_BOOL, DT_FLOAT, DT_INT), the value written
    // as the pin's datatype holds it (a bool as 0 or 1).
    bool SetPinValue(int32_t pin, uint32_t clock, double value, bool notify = true);
    bool SendMidi(int32_t pin, uint32_t clock, int32_t message, uint16_t short_value = 0);
    // Any event, delivered unchanged once the clock reaches its time stamp (at once, with
    // the stamp left as it is, when that lies in the past).
    void SendEvent(const SEEvent& event);

    // ---- running ----
    // Runs `samples` samples from the current clock, block by block; within a block, splits
    // at every pending event so that each is delivered when the clock equals its time stamp.
    // After HC_SLEEP no process function is called until the next event (unless
    // honour_sleep is off). Does nothing
    // unless the object is open.
    void Run(uint32_t samples);
    // Between two runs, tells the open object of a new block size (MD_SET_BLOCK_SIZE): no
    // block is longer from then on. The buffers stay where Open put them (a pin without a
    // variable asked for its buffer once), so a block size can only shrink: false, and
    // nothing sent, for one below 1 or above InstanceOptions::block_size.
    bool ChangeBlockSize(int32_t block_size);
    uint32_t Clock() const { return m_clock; }
    bool Asleep() const { return m_asleep; }
    int32_t ProcessCalls() const { return m_process_calls; }
    // Samples Run held instead of asking the object for them (it slept), since Open.
    uint64_t SleptSamples() const { return m_slept_samples; }
    // Time-stamp ticks spent inside the object's calls during Run (time_calls on), since Open,
    // and the number of calls they span (each span includes the cost of reading the counter).
    uint64_t CallTicks() const { return m_call_ticks; }
    uint64_t TimedCalls() const { return m_timed_calls; }

    // The buffer of stream pin p (block_size floats), or null.
    float* Buffer(int32_t pin);
    // Everything an output stream pin produced since Open, one float per sample clock; while
    // the object sleeps, the buffer as the object left it (each place of the buffer holds
    // the sample last written there).
    const std::vector<float>& Output(int32_t pin) const;
    // Each sleep request (the first of a sleep) made while an output buffer did not hold one
    // value over the whole block.
    const std::vector<UnsettledSleep>& UnsettledSleeps() const { return m_unsettled_sleeps; }

    // ---- what the plug-in asked of the host, and what it broke ----
    const std::vector<HostCall>& Calls() const { return m_calls; }
    std::vector<HostCall> CallsWith(int32_t opcode) const;
    void ClearCalls() { m_calls.clear(); }
    const std::vector<MidiMessage>& MidiOut() const { return m_midi_out; }
    const std::vector<StatusNotice>& StatusOut() const { return m_status_out; }
    uint64_t MidiSent() const { return m_midi_sent; }  // every HC_SEND_MIDI, kept or not
    // Every breach found, in the order found (at most kMaxBreaches; later ones are counted in
    // BreachesDropped()).
    const std::vector<Breach>& Breaches() const { return m_breaches; }
    size_t BreachesDropped() const { return m_breaches_dropped; }
    static constexpr size_t kMaxBreaches = 256;

    // The narrow way around the host's rules (see RawCalls).
    RawCalls& Raw() { return m_raw; }

    // Answers the callback for the object whose record carries host_handle = this: records
    // the call, checks it, serves it. The first form takes the call as from this object's
    // own record.
    int32_t OnHostCall(int32_t opcode, int32_t index, int32_t value, void* pointer, float option);
    int32_t OnHostCall(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t value,
                       void* pointer, float option);

    struct Impl;

private:
    friend class RawCalls;
    friend class Patch;  // connects the streams of its objects and passes their notices on
    Instance();

    // The steps of Create, in order.
    bool MakeObject(const Library& library, std::string* message);
    bool CheckRecord(std::string* message);
    bool ReadDescriptions(std::string* message);
    void NumberPins();
    void MakeBuffers();

    // The steps of one block of Run, and of one stretch of it.
    __attribute__((cold, noinline)) void CheckRecordKept();
    void FillInputs(uint32_t start, uint32_t len, bool asleep);
    void DeliverDue();
    bool AsleepUntil(uint32_t stop) const;
    bool Quiet() const;
    void PoisonOutputs(uint32_t pos, uint32_t stop);
    void CheckOutputs(uint32_t pos, uint32_t stop);
    __attribute__((noinline)) void CallWrapped(uint32_t pos, uint32_t stop);
    void CaptureOutputs(uint32_t start, uint32_t pos, uint32_t stop, bool produced);
    void ClearWiresHeld();
    void CheckSettledForSleep();

    void AddBreach(const char* rule, std::string detail);
    __attribute__((cold, noinline)) void CallBreach(const char* rule, const HostCall& call,
                                                    const SEModuleRecord* record);

    std::unique_ptr<Impl> m_impl;
    RawCalls m_raw;
    SEModuleRecord* m_record = nullptr;
    std::vector<PinDescription> m_descriptions;
    int32_t m_pin_count = 0;
    bool m_open = false;
    bool m_closed = false;
    uint32_t m_clock = 0;
    bool m_asleep = false;
    int32_t m_process_calls = 0;
    uint64_t m_slept_samples = 0;
    uint64_t m_call_ticks = 0;
    uint64_t m_timed_calls = 0;
    std::vector<HostCall> m_calls;
    std::vector<MidiMessage> m_midi_out;
    std::vector<StatusNotice> m_status_out;
    uint64_t m_midi_sent = 0;
    std::vector<Breach> m_breaches;
    size_t m_breaches_dropped = 0;
    std::vector<UnsettledSleep> m_unsettled_sleeps;
};

// The callback that Instance hands to makeModule: finds the Instance through host_handle,
// checked against the instances alive in this program.
int32_t SE_CALL HostCallback(SEModuleRecord* record, int32_t opcode, int32_t index,
                             int32_t value, void* pointer, float option);

}  // namespace sehost

#endif  // SEHOST_INSTANCE_H

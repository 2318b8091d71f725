// sehost/host.h - a stand-in for the host: loads a plug-in library and drives its objects
// through their records exactly as the host does. Used by the tests, the benchmarks and
// modhost. Standard library only (plus dlopen / LoadLibrary in the loader).
#ifndef SEHOST_HOST_H
#define SEHOST_HOST_H

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "se/se_abi.h"

namespace sehost {

// ---- loading ------------------------------------------------------------------------------

enum class LoadError {
    None,
    NoSuchFile,         // nothing at that path
    NotSharedLibrary,   // the file is not a shared library of this platform
    WrongArchitecture,  // a shared library, but not for 32-bit x86 (a 64-bit one, say)
    MissingEntryPoint,  // getModuleProperties or makeModule is not exported
    Other               // the loader refused it for another reason (message says which)
};

const char* LoadErrorName(LoadError e);  // "no such file", "not a shared library", ...

class Library {
public:
    // Loads the library at path. On failure answers null and fills error and message (if
    // given) with the kind of failure and a one-line explanation naming the path.
    static std::unique_ptr<Library> Open(const std::string& path, LoadError* error = nullptr,
                                         std::string* message = nullptr);
    // A plug-in linked into this program (tests): the two entry points given directly.
    static std::unique_ptr<Library> FromEntryPoints(SEGetModulePropertiesFunction get_properties,
                                                    SEMakeModuleFunction make_module);
    ~Library();  // unloads a library that Open loaded

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    int32_t GetModuleProperties(int32_t index, SEModuleProperties* properties) const;
    void* MakeModule(int32_t index, int32_t type, SEHostCallback callback,
                     int32_t host_handle) const;
    const std::string& Path() const { return m_path; }

private:
    Library() = default;
    void* m_handle = nullptr;
    std::string m_path;
    SEGetModulePropertiesFunction m_get_properties = nullptr;
    SEMakeModuleFunction m_make_module = nullptr;
};

// The description of module kind `index`, copied out of SEModuleProperties.
struct ModuleInfo {
    bool ok = false;  // getModuleProperties answered non-zero
    std::string name, id, about;
    int32_t sdk_version = 0;
};
ModuleInfo ReadModuleInfo(const Library& library, int32_t index = 0);

// ---- pin descriptions ---------------------------------------------------------------------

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

// Whether a description gets a DSP pin: no IO_UI_COMMUNICATION, or with IO_UI_AND_DSP.
bool GetsPin(uint32_t flags);

// ---- the host's record of what a plug-in asked -----------------------------------------------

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

// ---- driving one DSP object --------------------------------------------------------------------

// Fills `count` samples of an input buffer, the first of which is at sample clock `clock`.
using BlockSource = std::function<void(uint32_t clock, float* out, uint32_t count)>;
// Receives `count` samples of an output pin, the first at sample clock `clock`, as the run
// produces them (while the object sleeps, its last sample held). The pointer is valid only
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
    bool honour_sleep = true;         // after HC_SLEEP, call no process function until the
                                      // next event (off: keep calling it, as a host may)
};

// Rule for input stream pins (DT_FSAMPLE, DR_IN): each holds a signal over the sample clock,
// a constant value (from its default text, "10" meaning 1.0, i.e. volts / 10; or SetValue)
// or a stream (SetStream). At clock 0 the host sends every input stream pin its initial
// status: ST_STREAMING for a stream, ST_ONCE for a constant. Later changes send ST_ONCE for a
// new constant and ST_STREAMING for a new stream, at the clock of the change.
// List pins (DT_ENUM) get the value of their default text (0 without one) written into their
// variable at Open; SetListValue changes it at a clock and, with notify, then sends the pin
// an ST_ONCE status event. A clock before the current one counts as the current one.
// Things due at one clock happen in the order they were set, after the initial statuses.
class Instance {
public:
    // Creates the object with makeModule(index, 1, callback, host_handle). Answers null (and
    // an explanation in message) when makeModule answers null or enumeration does not end.
    static std::unique_ptr<Instance> Create(const Library& library,
                                            const InstanceOptions& options = {},
                                            std::string* message = nullptr);
    ~Instance();  // MD_CLOSE unless already closed

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    SEModuleRecord* Record() const { return m_record; }
    int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0,
                     void* pointer = nullptr, float option = 0.0f);

    // Descriptions read at Create (MD_DESCRIBE_PIN 0, 1, ... until it answers 0), with pin
    // indices assigned by the frame's rule, followed by the repeated pins.
    const std::vector<PinDescription>& Descriptions() const { return m_descriptions; }
    // The description of DSP pin p (repeats included), or null.
    const PinDescription* Pin(int32_t p) const;
    int32_t PinCount() const { return m_pin_count; }  // what HC_GET_TOTAL_PIN_COUNT answers

    // Sends MD_SET_SAMPLE_RATE and MD_SET_BLOCK_SIZE, binds the variables (stream buffers,
    // list defaults) and sends MD_OPEN. Call once.
    void Open();
    // MD_CLOSE; the record is gone afterwards.
    void Close();
    bool IsOpen() const { return m_open; }

    // ---- inputs, taking effect at a sample clock >= the current one ----
    // Each answers false, and does nothing, for a pin that is not of its kind: SetValue and
    // SetStream want an input stream pin, SetListValue a DT_ENUM pin, SetStatus and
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
    uint32_t Clock() const { return m_clock; }
    bool Asleep() const { return m_asleep; }
    int32_t ProcessCalls() const { return m_process_calls; }

    // The buffer of stream pin p (block_size floats), or null.
    float* Buffer(int32_t pin);
    // Everything an output stream pin produced since Open, one float per sample clock; while
    // the object sleeps, its last sample is held.
    const std::vector<float>& Output(int32_t pin) const;

    // ---- what the plug-in asked of the host ----
    const std::vector<HostCall>& Calls() const { return m_calls; }
    std::vector<HostCall> CallsWith(int32_t opcode) const;
    void ClearCalls() { m_calls.clear(); }
    const std::vector<MidiMessage>& MidiOut() const { return m_midi_out; }
    const std::vector<StatusNotice>& StatusOut() const { return m_status_out; }

    // Answers the callback for the object whose record carries host_handle = this.
    int32_t OnHostCall(int32_t opcode, int32_t index, int32_t value, void* pointer, float option);

private:
    Instance() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    SEModuleRecord* m_record = nullptr;
    std::vector<PinDescription> m_descriptions;
    int32_t m_pin_count = 0;
    bool m_open = false;
    bool m_closed = false;
    uint32_t m_clock = 0;
    bool m_asleep = false;
    int32_t m_process_calls = 0;
    std::vector<HostCall> m_calls;
    std::vector<MidiMessage> m_midi_out;
    std::vector<StatusNotice> m_status_out;
};

// The callback that Instance hands to makeModule: finds the Instance through host_handle.
int32_t SE_CALL HostCallback(SEModuleRecord* record, int32_t opcode, int32_t index,
                             int32_t value, void* pointer, float option);

}  // namespace sehost

#endif  // SEHOST_HOST_H

// host_calls.cpp - the host's services as the object calls them: each call is recorded,
// checked against the contract and answered; the breaches found; and the raw calls that step
// around the host's own order.

#include <cstdio>
#include <cstring>

#include "instance_impl.h"
#include "live_instances.h"
#include "sehost/host.h"

namespace sehost {

namespace rule {
// CallBreach picks its wording by comparing these pointers, not their text. A caller has to pass
// the constant itself; an equal string from elsewhere would get only the general "opcode N"
// wording.
const char* const kBadRecord = "bad module record";
const char* const kRecordChanged = "record changed";
const char* const kMidiIntoThePast = "midi into the past";
const char* const kStatusIntoThePast = "status into the past";
const char* const kStatusOnInput = "status on an input pin";
const char* const kStatusNotStream = "status on an output that is not a stream";
const char* const kMidiNotMidiOutput = "midi on a pin that is not a MIDI output";
const char* const kUnknownPin = "unknown pin";
const char* const kForeignField = "description writes a field it does not own";
const char* const kPinFlagRule = "pin-flag rule";
const char* const kCallWhenClosed = "host call from a closed object";
const char* const kCallBeforeRecord = "host call from makeModule";
const char* const kForeignRecord = "host call with another record";
const char* const kUnknownOpcode = "unknown host opcode";
const char* const kWroteOutsideSpan = "output written outside the span";
const char* const kSpanUnwritten = "output span left unwritten";
const char* const kPropertiesField = "properties write the host's words";
const char* const kGuiCalledHost = "host call from a GUI object";
}  // namespace rule

// An empty list gives an empty text. Breaches that AddBreach counted but did not keep do not
// appear here.
std::string FormatBreaches(const std::vector<Breach>& breaches) {
    std::string text;
    for (const Breach& b : breaches)
        text += "clock " + std::to_string(b.clock) + ": " + b.rule + ": " + b.detail + "\n";
    return text;
}

// Keeps the first kMaxBreaches breaches and only counts the later ones, so an object that breaks a
// rule at every call cannot grow the list without end. The breach is stamped with m_clock as it
// stands now, not with a clock the call named.
void Instance::AddBreach(const char* rule, std::string detail) {
    if (m_breaches.size() >= kMaxBreaches) {
        ++m_breaches_dropped;
        return;
    }
    m_breaches.push_back({m_clock, rule, std::move(detail)});
}

// The text of a breach by a host call, made only when there is one (out of the way of the
// calls that keep the rules, which allocate nothing).
void Instance::CallBreach(const char* rule, const HostCall& c, const SEModuleRecord* record) {
    // snprintf cuts a longer text, such as one with a very long pin name, at 255 characters. The
    // branches that dereference Pin(c.index) rely on OnHostCall raising those rules only after it
    // has found the pin's description.
    char detail[256];
    const unsigned word = unsigned(c.pointer);
    if (rule == rule::kCallBeforeRecord)
        snprintf(detail, sizeof detail, "opcode %d before makeModule answered", int(c.opcode));
    else if (rule == rule::kCallWhenClosed)
        snprintf(detail, sizeof detail, "opcode %d during or after MD_CLOSE", int(c.opcode));
    else if (rule == rule::kForeignRecord)
        snprintf(detail, sizeof detail, "opcode %d carried record 0x%08X, not 0x%08X",
                 int(c.opcode), unsigned(reinterpret_cast<uintptr_t>(record)),
                 unsigned(reinterpret_cast<uintptr_t>(m_record)));
    else if (rule == rule::kUnknownPin)
        snprintf(detail, sizeof detail, "opcode %d for pin %d of %d", int(c.opcode),
                 int(c.index), int(m_pin_count));
    else if (rule == rule::kStatusOnInput)
        snprintf(detail, sizeof detail, "status %d sent on input %s", int(c.value),
                 PinText(c.index).c_str());
    else if (rule == rule::kStatusNotStream)
        snprintf(detail, sizeof detail, "status %d sent on %s, an output of datatype %d",
                 int(c.value), PinText(c.index).c_str(), int(Pin(c.index)->datatype));
    else if (rule == rule::kMidiNotMidiOutput)
        snprintf(detail, sizeof detail, "message 0x%08X sent on %s, %s of datatype %d",
                 unsigned(c.value), PinText(c.index).c_str(),
                 Pin(c.index)->direction == DR_IN ? "an input" : "an output",
                 int(Pin(c.index)->datatype));
    else if (rule == rule::kStatusIntoThePast)
        snprintf(detail, sizeof detail, "status %d on %s at clock %u", int(c.value),
                 PinText(c.index).c_str(), word);
    else if (rule == rule::kMidiIntoThePast)
        snprintf(detail, sizeof detail, "message 0x%08X on %s at clock %u",
                 unsigned(c.value), PinText(c.index).c_str(), word);
    else
        snprintf(detail, sizeof detail, "opcode %d", int(c.opcode));
    AddBreach(rule, detail);
}

// Stands in for a call that carries this object's own record, so the foreign-record check cannot
// fire.
int32_t Instance::OnHostCall(int32_t opcode, int32_t index, int32_t value, void* pointer,
                             float option) {
    return OnHostCall(m_record, opcode, index, value, pointer, option);
}

// A call made too early or too late is refused with 0. After that point a breach is only noted and
// the call is still served, so one broken rule does not change what the object gets back.
int32_t Instance::OnHostCall(SEModuleRecord* record, int32_t opcode, int32_t index,
                             int32_t value, void* pointer, float option) {
    Impl& impl = *m_impl;
    // For a status or a MIDI message the pointer argument carries a clock, so it is read as a
    // 32-bit number and not dereferenced.
    const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(pointer));
    const HostCall call{opcode, index, value, word, option, m_clock};
    if (impl.options.record_calls) m_calls.push_back(call);

    // This return and the next come after the call is recorded but before the switch: a refused
    // call changes no clock, sleep flag or list of sent events, and the intercept hook does not
    // see it.
    if (impl.creating) {
        CallBreach(rule::kCallBeforeRecord, call, record);
        return 0;
    }
    if (m_closed) {
        CallBreach(rule::kCallWhenClosed, call, record);
        return 0;
    }
    // HostCallback finds the instance by the handle inside the record, so a copy of the record
    // also arrives here. The call goes on against this instance.
    if (record != m_record) CallBreach(rule::kForeignRecord, call, record);
    const bool known_pin = index >= 0 && index < m_pin_count;

    int32_t answer = 0;
    switch (opcode) {
        case HC_SET_PIN_STATUS: {
            const PinDescription* d = known_pin ? Pin(index) : nullptr;
            if (!known_pin) CallBreach(rule::kUnknownPin, call, record);
            if (d && d->direction == DR_IN) CallBreach(rule::kStatusOnInput, call, record);
            else if (d && d->datatype != DT_FSAMPLE) CallBreach(rule::kStatusNotStream, call, record);
            // The current clock itself is allowed: at clock 256 a status for 255 is past, one for
            // 256 is not.
            const bool past = word < m_clock;
            if (past) CallBreach(rule::kStatusIntoThePast, call, record);
            if (impl.options.keep_sent) m_status_out.push_back({index, word, value});
            // The kept list above takes faulty statuses too, but the sent hook gets only those on
            // a stream output that are not in the past.
            if (impl.sent && d && d->direction == DR_OUT && d->datatype == DT_FSAMPLE && !past)
                impl.sent(call);
            break;
        }
        case HC_GET_SAMPLE_CLOCK:
            // The answer is taken before the step: with clock 100 and step 10 the object reads
            // 100, then 110.
            answer = int32_t(m_clock);
            m_clock += impl.clock_step;
            break;
        case HC_SEND_MIDI: {
            const PinDescription* d = known_pin ? Pin(index) : nullptr;
            if (!known_pin) CallBreach(rule::kUnknownPin, call, record);
            if (d && (d->direction != DR_OUT || d->datatype != DT_MIDI))
                CallBreach(rule::kMidiNotMidiOutput, call, record);
            const bool past = word < m_clock;
            if (past) CallBreach(rule::kMidiIntoThePast, call, record);
            // Counts every message that gets this far, including those on a wrong pin or in the
            // past; the sent hook below is stricter.
            ++m_midi_sent;
            if (impl.options.keep_sent) m_midi_out.push_back({index, word, value});
            if (impl.sent && d && d->direction == DR_OUT && d->datatype == DT_MIDI && !past)
                impl.sent(call);
            break;
        }
        case HC_GET_PIN_BUFFER:
            if (!known_pin) {
                CallBreach(rule::kUnknownPin, call, record);
            } else if (Stream* s = impl.StreamOf(index)) {
                // The address travels as a 32-bit answer, which holds a whole pointer only in a
                // 32-bit process. A known pin without a stream leaves the answer 0.
                answer = int32_t(reinterpret_cast<uintptr_t>(s->buffer));
            }
            break;
        case HC_GET_BUFFER_START_CLOCK:
            if (!known_pin) CallBreach(rule::kUnknownPin, call, record);
            // Answered for an unknown pin as well, since the value does not depend on the pin.
            answer = int32_t(impl.buffer_start);
            break;
        case HC_SLEEP: m_asleep = true; break;
        case HC_GET_TOTAL_PIN_COUNT: answer = m_pin_count; break;
        case HC_PROCESS_FUNCTION_CHANGED: break;  // the record's word is read at every call
        default: CallBreach(rule::kUnknownOpcode, call, record); break;
    }
    // The hook runs after the switch, so it can replace the answer but not undo the effects: a
    // replaced HC_GET_SAMPLE_CLOCK still steps the clock. It also sees unknown opcodes and can
    // answer them.
    if (impl.intercept)
        if (std::optional<int32_t> replaced = impl.intercept(call)) answer = *replaced;
    return answer;
}

// A null record, or a handle that yields no instance, answers 0 and leaves nothing recorded.
int32_t SE_CALL HostCallback(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t value,
                             void* pointer, float option) {
    Instance* self = record ? FromHostHandle<Instance>(record->host_handle, opcode) : nullptr;
    return self ? self->OnHostCall(record, opcode, index, value, pointer, option) : 0;
}

// ---- raw calls --------------------------------------------------------------------------------

void RawCalls::Deliver(const SEEvent& event) {
    // Neither the sleep flag nor the open state is consulted. Only a missing record or function
    // stops the call.
    SEModuleRecord* r = m_instance.m_record;
    if (!r || !r->event_function) return;
    // The object gets a copy, so whatever it writes into the event does not reach the caller's.
    SEEvent e = event;
    r->event_function(r->object, &e);
}

void RawCalls::DeliverStatus(int32_t pin, int32_t status) {
    // The temporary StatusEvent lives until Deliver has returned, so its event stays valid
    // throughout the call.
    Deliver(StatusEvent(m_instance.m_clock, pin, status).event);
}

void RawCalls::DeliverMidi(int32_t message, uint16_t short_value) {
    SEModuleRecord* r = m_instance.m_record;
    if (!r || !r->event_function) return;
    SEEvent e = {m_instance.m_clock, EV_MIDI, message, short_value, 0, nullptr};
    r->event_function(r->object, &e);
}

// Start and count go through unchecked and m_clock does not advance; a caller that needs the clock
// to follow sets it with SetClock.
void RawCalls::Process(int32_t start, int32_t count) {
    SEModuleRecord* r = m_instance.m_record;
    if (!r || !r->process_function) return;
    r->process_function(r->object, start, count);
}

// Writes the object's 16-bit variable directly and sends no event for it. Answers false for an
// unknown pin, one that is not a list, or one without a variable.
bool RawCalls::WriteList(int32_t pin, int16_t value) {
    const PinDescription* d = m_instance.Pin(pin);
    if (!d || d->datatype != DT_ENUM || !d->variable_address) return false;
    *static_cast<int16_t*>(d->variable_address) = value;
    // Until the object is open the value is also entered in initial_values, which would otherwise
    // disagree with the variable.
    if (!m_instance.m_open) m_instance.m_impl->initial_values[pin] = value;
    return true;
}

// Moving the clock also moves the limit for past events: after SetClock(512) a status sent for 500
// is a breach.
void RawCalls::SetClock(uint32_t clock) { m_instance.m_clock = clock; }
void RawCalls::SetBufferStart(uint32_t clock) { m_instance.m_impl->buffer_start = clock; }
void RawCalls::StepClockOnRead(uint32_t step) { m_instance.m_impl->clock_step = step; }
// An empty function switches interception off again, because OnHostCall tests the hook before
// calling it.
void RawCalls::Intercept(std::function<std::optional<int32_t>(const HostCall&)> hook) {
    m_instance.m_impl->intercept = std::move(hook);
}

}  // namespace sehost

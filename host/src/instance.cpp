// instance.cpp - one DSP object driven the way the host drives it: creating it (the record
// checked, the descriptions read, the pins numbered, the buffers made), opening and closing
// it, and the inputs set for it at sample clocks.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instance_impl.h"
#include "live_instances.h"
#include "se/se_pin_rule.h"
#include "sehost/host.h"

namespace sehost {

// The pin number travels inside ptr_value as an integer cast to a pointer; it is not an address
// and must not be dereferenced. value_write keeps its default of false, which marks the entry as
// an event.
Pending StatusEvent(uint32_t clock, int32_t pin, int32_t status) {
    Pending e;
    e.event.time_stamp = clock;
    e.event.event_type = EV_PIN_STATUS;
    e.event.int_value = status;
    e.event.ptr_value = reinterpret_cast<void*>(intptr_t(pin));
    return e;
}

// Carries the pin in ptr_value the same way as StatusEvent, with the message in int_value and the
// extra 16 bits in short_value.
Pending MidiEvent(uint32_t clock, int32_t pin, int32_t message, uint16_t short_value) {
    Pending e;
    e.event.time_stamp = clock;
    e.event.event_type = EV_MIDI;
    e.event.int_value = message;
    e.event.short_value = short_value;
    e.event.ptr_value = reinterpret_cast<void*>(intptr_t(pin));
    return e;
}

// strtod reads the leading number and ignores what follows, so "5 V" gives 5; text with no number
// at its start gives 0, as does an absent default.
double DefaultNumber(const std::optional<std::string>& text) {
    return text ? std::strtod(text->c_str(), nullptr) : 0.0;
}

namespace {

std::string Hex(uint32_t word) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", unsigned(word));
    return text;
}

// Keeps the low 32 bits of the address, which is the whole address only in a 32-bit build.
// FromHostHandle turns the word back into a pointer.
uint32_t WordOf(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

void AddSegment(Instance::Impl& impl, Stream* s, Segment seg) {
    s->holds_constant = false;
    impl.inputs_hold = false;
    auto at = std::upper_bound(s->segments.begin(), s->segments.end(), seg.clock,
                               [](uint32_t c, const Segment& x) { return c < x.clock; });
    s->segments.insert(at, std::move(seg));
}

}  // namespace

// Registration happens before makeModule is called, so a host call made while the object is still
// being created already finds this instance through its handle.
Instance::Instance() : m_impl(new Impl()), m_raw(*this) { LiveInstances::Add(this); }

// MD_CLOSE goes out while the instance is still registered and m_impl still exists, because the
// plug-in can call the host back while handling it. Unregistering first would make FromHostHandle
// reject such calls.
Instance::~Instance() {
    if (m_record) Close();
    LiveInstances::Remove(this);
}

std::unique_ptr<Instance> Instance::Create(const Library& library, const InstanceOptions& options,
                                           std::string* message) {
    std::unique_ptr<Instance> self(new Instance());
    Impl& impl = *self->m_impl;
    impl.options = options;
    // A block size of 0 or less becomes 1, so that every buffer has at least one sample.
    impl.block = uint32_t(std::max<int32_t>(1, options.block_size));
    self->m_calls.reserve(options.reserve_records);
    self->m_midi_out.reserve(options.reserve_records);
    self->m_status_out.reserve(options.reserve_records);

    // CheckRecord runs only if MakeObject stored a record. When either fails, m_record is null, so
    // destroying self sends no MD_CLOSE.
    if (!self->MakeObject(library, message) || !self->CheckRecord(message)) return nullptr;
    if (!self->ReadDescriptions(message)) {
        self->Close();
        return nullptr;
    }
    // Pins must be numbered before the buffers are made, since MakeBuffers looks up each pin's
    // description through the map that NumberPins fills.
    self->NumberPins();
    self->MakeBuffers();
    return self;
}

// makeModule(index, OT_DSP_MODULE, callback, handle); the callback finds this object again
// through host_handle, its address as a 32-bit word.
bool Instance::MakeObject(const Library& library, std::string* message) {
    const int32_t handle = int32_t(WordOf(this));
    void* record = library.MakeModule(m_impl->options.module_index, OT_DSP_MODULE,
                                      m_impl->options.null_callback ? nullptr : &HostCallback,
                                      handle);
    m_impl->creating = false;
    if (!record) {
        if (message)
            *message = "makeModule(" + std::to_string(m_impl->options.module_index) +
                       ", 1, ...) answered null";
        return false;
    }
    m_record = static_cast<SEModuleRecord*>(record);
    return true;
}

// The words of the record that the host relies on. A record that fails is not used at all:
// not even MD_CLOSE is sent through a dispatcher the host cannot trust.
bool Instance::CheckRecord(std::string* message) {
    const SEModuleRecord& r = *m_record;
    std::string why;
    if (r.magic != SE_MODULE_RECORD_MAGIC)
        why = "magic " + Hex(r.magic) + ", not " + Hex(SE_MODULE_RECORD_MAGIC);
    else if (r.version != 1)
        why = "version " + std::to_string(r.version) + ", not 1";
    else if (r.host_handle != int32_t(WordOf(this)))
        why = "host_handle " + Hex(uint32_t(r.host_handle)) + ", not the " +
              Hex(WordOf(this)) + " makeModule was given";
    else if (!r.dispatcher || !r.process_function || !r.event_function)
        why = std::string("a null ") + (!r.dispatcher         ? "dispatcher"
                                        : !r.process_function ? "process_function"
                                                              : "event_function") +
              " word";
    if (why.empty()) {
        // This copy is taken before the first dispatcher call, so it holds the record exactly as
        // makeModule left it.
        m_impl->record_as_made = r;
        return true;
    }
    AddBreach(rule::kBadRecord, why);
    if (message)
        *message = "plug-in breach: the record makeModule(" +
                   std::to_string(m_impl->options.module_index) + ", 1, ...) answered has " +
                   why + "; refused";
    m_record = nullptr;  // not ours to close
    return false;
}

// MD_DESCRIBE_PIN 0, 1, ... on a cleared record until the object refuses one; an object that
// never does is given up on. Each description is checked for fields it does not own.
bool Instance::ReadDescriptions(std::string* message) {
    Impl& impl = *m_impl;
    // The object has to refuse an index below max_descriptions. With a limit of 3, one that
    // accepts 0, 1 and 2 is given up on, even if it would have refused 3.
    for (int32_t d = 0; d < impl.options.max_descriptions; ++d) {
        SEPinProperties p;
        std::memset(&p, 0, sizeof p);
        if (Dispatch(MD_DESCRIBE_PIN, d, 0, &p) == 0) return true;
        for (const Breach& b : DescriptionBreaches(d, p)) AddBreach(b.rule.c_str(), b.detail);
        // The record is kept as filled, next to the parsed copy below, because NumberPins hands
        // these raw records to the pin walk.
        impl.raw_descriptions.push_back(p);

        PinDescription pd;
        pd.description_index = d;
        pd.variable_address = p.variable_address;
        pd.direction = p.direction;
        pd.datatype = p.datatype;
        // Texts are copied into strings owned by the host. A null name becomes empty, while a null
        // default stays unset, which DefaultNumber reads as 0.
        pd.name = p.name ? p.name : "";
        if (p.default_value) pd.default_value = std::string(p.default_value);
        if (p.datatype_extra) pd.datatype_extra = std::string(p.datatype_extra);
        if (p.datatype == DT_ENUM) pd.list = ParseList(p.datatype_extra);
        pd.flags = p.flags;
        m_descriptions.push_back(std::move(pd));
    }
    if (message)
        *message = "MD_DESCRIBE_PIN answered 1 for every index up to " +
                   std::to_string(impl.options.max_descriptions) + "; enumeration given up";
    return false;
}

// The pins the host keeps (the option, or the pin-bearing descriptions plus the repeats), and
// which description each one has, by the walk the frame creates its pins with.
void Instance::NumberPins() {
    Impl& impl = *m_impl;
    const auto& raw = impl.raw_descriptions;
    int32_t described = 0;
    for (const SEPinProperties& p : raw) described += se::GetsPin(p.flags) ? 1 : 0;
    const bool repeatable = !raw.empty() && se::RepeatsLast(raw.back().flags);
    // An explicit pin_count wins outright. Otherwise, two pin-bearing descriptions with a
    // repeatable last one and repeats = 4 give 2 + 4 = 6 pins; a negative repeats counts as 0.
    const int32_t n = impl.options.pin_count
                          ? *impl.options.pin_count
                          : described + (repeatable ? std::max(0, impl.options.repeats) : 0);
    m_pin_count = n;
    // -1 marks a pin that the walk gives no description; Pin answers null for it.
    impl.description_of_pin.assign(size_t(std::max(0, n)), -1);

    se::WalkPins(
        n,
        [&](int32_t d, SEPinProperties* record) {
            // Answering false tells the walk that there is no such description, and keeps raw from
            // being read past its end.
            if (d < 0 || size_t(d) >= raw.size()) return false;
            *record = raw[size_t(d)];
            return true;
        },
        [&](int32_t p, int32_t d, const SEPinProperties&, bool repeated) {
            if (!repeated) {
                m_descriptions[size_t(d)].pin_index = p;
                impl.description_of_pin[size_t(p)] = d;
                return;
            }
            // A repeated pin gets its own entry, copied by value because the push_back below may
            // move the vector's elements. Its variable address is cleared so that Open does not
            // overwrite the variable of the pin it repeats.
            PinDescription r = m_descriptions[size_t(d)];
            r.pin_index = p;
            r.variable_address = nullptr;
            r.repeated = true;
            // The size before the push is the index the new entry will have: with three entries
            // present, the first repeat is entry 3.
            impl.description_of_pin[size_t(p)] = int32_t(m_descriptions.size());
            m_descriptions.push_back(std::move(r));
        });
}

// A buffer per stream pin, between its guard zones; an input starts as the constant of its
// default text (volts).
void Instance::MakeBuffers() {
    Impl& impl = *m_impl;
    impl.streams.resize(impl.description_of_pin.size());
    for (int32_t p = 0; p < m_pin_count; ++p) {
        const PinDescription* d = Pin(p);
        if (!d || d->datatype != DT_FSAMPLE) continue;
        auto s = std::make_unique<Stream>();
        s->input = d->direction == DR_IN;
        s->guarded_length = size_t(impl.block) + 2 * kGuardSamples;
        const std::vector<int32_t>& offsets = impl.options.buffer_offsets;
        const int32_t offset = size_t(p) < offsets.size() ? offsets[size_t(p)] : -1;
        if (offset >= 0 && offset < 4096 && offset % 4 == 0) {
            // Room for any placement: the buffer starts at the first address with that offset.
            s->storage.assign(s->guarded_length + 4096 / sizeof(float), 0.0f);
            const uintptr_t first = uintptr_t(s->storage.data() + kGuardSamples);
            const uintptr_t shift = (uintptr_t(offset) - first) % 4096;
            s->guarded = s->storage.data() + shift / sizeof(float);
        } else {
            s->storage.assign(s->guarded_length, 0.0f);
            s->guarded = s->storage.data();
        }
        s->buffer = s->guarded + kGuardSamples;
        if (!s->input && impl.options.poison_outputs) s->left.assign(impl.block, 0.0f);
        if (s->input)
            s->segments.push_back({0, true, SampleFromVolts(DefaultNumber(d->default_value)), {}, {}});
        (s->input ? impl.inputs : impl.outputs).push_back(s.get());
        impl.streams[size_t(p)] = std::move(s);
    }
    impl.UpdateFlags();
}

int32_t Instance::Dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer,
                           float option) {
    // After a close, or before a record is accepted, nothing is called and the answer is 0.
    if (!m_record || !m_record->dispatcher) return 0;
    SEModuleRecord* record = m_record;
    // The state changes before the call, so a second close, even one nested inside this call,
    // finds no record and does nothing. The local copy of the pointer is what still reaches the
    // dispatcher.
    if (opcode == MD_CLOSE) {  // the record goes with the object
        m_record = nullptr;
        m_closed = true;
        m_open = false;
    }
    return record->dispatcher(record, opcode, index, value, pointer, option);
}

// The pointer refers into m_descriptions and is valid only while that vector does not grow; it
// grows in ReadDescriptions and NumberPins, both run by Create.
const PinDescription* Instance::Pin(int32_t p) const {
    const auto& map = m_impl->description_of_pin;
    if (p < 0 || size_t(p) >= map.size() || map[size_t(p)] < 0) return nullptr;
    return &m_descriptions[size_t(map[size_t(p)])];
}

void Instance::Open() {
    if (m_open || !m_record) return;
    Impl& impl = *m_impl;
    Dispatch(MD_SET_SAMPLE_RATE, 0, 0, nullptr, impl.options.sample_rate);
    Dispatch(MD_SET_BLOCK_SIZE, 0, impl.options.block_size);

    // The variables the descriptions named: buffer addresses and current values.
    for (int32_t p = 0; p < m_pin_count; ++p) {
        const PinDescription* d = Pin(p);
        if (!d || !d->variable_address) continue;
        void* v = d->variable_address;
        switch (d->datatype) {
            case DT_FSAMPLE: *static_cast<float**>(v) = impl.streams[size_t(p)]->buffer; break;
            default: {
                auto it = impl.initial_values.find(p);
                WriteVariable(*d, it != impl.initial_values.end() ? it->second : DefaultNumber(d->default_value));
                break;
            }
        }
    }
    Dispatch(MD_OPEN);
    m_open = true;

    // Every input stream's initial status comes first at this clock; an input a patch
    // connects streams until the output it listens to says otherwise.
    auto before = impl.pending.lower_bound(m_clock);
    for (int32_t p = 0; p < m_pin_count; ++p) {
        Stream* s = impl.InputStream(p);
        if (!s) continue;
        const Segment* now = nullptr;
        for (const Segment& seg : s->segments)
            if (seg.clock <= m_clock) now = &seg;
        const bool streams = s->feed || (now && !now->constant);
        impl.pending.emplace_hint(before, m_clock,
                                  StatusEvent(m_clock, p, streams ? ST_STREAMING : ST_ONCE));
    }
}

void Instance::Close() { Dispatch(MD_CLOSE); }

// ---- inputs ---------------------------------------------------------------------------------

bool Instance::SetValue(int32_t pin, uint32_t clock, float value) {
    Stream* s = m_impl->FreeInputStream(pin);
    if (!s) return false;
    clock = std::max(clock, m_clock);
    AddSegment(*m_impl, s, {clock, true, value, {}, {}});
    if (m_open || clock > m_clock) m_impl->pending.emplace(clock, StatusEvent(clock, pin, ST_ONCE));
    return true;
}

bool Instance::SetStream(int32_t pin, uint32_t clock, std::function<float(uint32_t)> signal) {
    Stream* s = m_impl->FreeInputStream(pin);
    if (!s || !signal) return false;
    clock = std::max(clock, m_clock);
    AddSegment(*m_impl, s, {clock, false, 0.0f, std::move(signal), {}});
    if (m_open || clock > m_clock)
        m_impl->pending.emplace(clock, StatusEvent(clock, pin, ST_STREAMING));
    return true;
}

bool Instance::SetBlockSource(int32_t pin, uint32_t clock, BlockSource fill) {
    Stream* s = m_impl->FreeInputStream(pin);
    if (!s || !fill) return false;
    clock = std::max(clock, m_clock);
    AddSegment(*m_impl, s, {clock, false, 0.0f, {}, std::move(fill)});
    if (m_open || clock > m_clock)
        m_impl->pending.emplace(clock, StatusEvent(clock, pin, ST_STREAMING));
    return true;
}

bool Instance::SetOutputSink(int32_t pin, OutputSink sink) {
    Stream* s = m_impl->StreamOf(pin);
    if (!s || s->input) return false;
    s->sink = std::move(sink);
    m_impl->quiet = false;
    m_impl->UpdateFlags();
    return true;
}

// Queues the bare status for any pin number in range, whatever its datatype, and leaves the
// input's segments untouched.
bool Instance::SetStatus(int32_t pin, uint32_t clock, int32_t status) {
    if (pin < 0 || pin >= m_pin_count) return false;
    clock = std::max(clock, m_clock);
    m_impl->pending.emplace(clock, StatusEvent(clock, pin, status));
    return true;
}

std::string Instance::PinText(int32_t p) const {
    const PinDescription* d = Pin(p);
    // The qualification is needed because the member of the same name hides the free function.
    return d ? sehost::PinText(p, d->name) : "pin " + std::to_string(p);
}

// The datatypes here must match the cases in WriteVariable; one accepted only here would have its
// values queued and then silently dropped.
bool HoldsValue(int32_t datatype) {
    return datatype == DT_ENUM || datatype == DT_BOOL || datatype == DT_FLOAT || datatype == DT_INT;
}

void WriteVariable(const PinDescription& d, double value) {
    void* v = d.variable_address;
    if (!v) return;
    switch (d.datatype) {
        // The conversion drops the fraction, so 2.7 is stored as 2 and -2.7 as -2. The value must
        // fit the target type, since C++ leaves an out-of-range conversion undefined.
        case DT_ENUM: *static_cast<int16_t*>(v) = int16_t(value); break;
        case DT_BOOL: *static_cast<uint8_t*>(v) = value != 0.0; break;
        case DT_FLOAT: *static_cast<float*>(v) = float(value); break;
        case DT_INT: *static_cast<int32_t*>(v) = int32_t(value); break;
        default: break;
    }
}

bool Instance::SetListValue(int32_t pin, uint32_t clock, int16_t value, bool notify) {
    const PinDescription* d = Pin(pin);
    return d && d->datatype == DT_ENUM && SetPinValue(pin, clock, value, notify);
}

bool Instance::SetPinValue(int32_t pin, uint32_t clock, double value, bool notify) {
    const PinDescription* d = Pin(pin);
    if (!d || !HoldsValue(d->datatype)) return false;
    clock = std::max(clock, m_clock);
    // The value is only remembered, and Open writes it into the variable; a later call for the
    // same pin replaces it, and notify has no effect on this path.
    if (!m_open && clock == m_clock) {  // part of the state the object opens with
        m_impl->initial_values[pin] = value;
        return true;
    }
    Pending w;
    w.value_write = true;
    w.pin = pin;
    w.value = value;
    // Equal clocks keep their insertion order, so the variable is queued to be written before the
    // status that announces it.
    m_impl->pending.emplace(clock, w);
    if (notify) m_impl->pending.emplace(clock, StatusEvent(clock, pin, ST_ONCE));
    return true;
}

bool Instance::SendMidi(int32_t pin, uint32_t clock, int32_t message, uint16_t short_value) {
    if (pin < 0 || pin >= m_pin_count) return false;
    clock = std::max(clock, m_clock);
    m_impl->pending.emplace(clock, MidiEvent(clock, pin, message, short_value));
    return true;
}

void Instance::SendEvent(const SEEvent& event) {
    Pending e;
    e.event = event;
    // The entry is filed no earlier than the current clock, while the event itself is copied with
    // its fields as given.
    m_impl->pending.emplace(std::max(event.time_stamp, m_clock), e);
}

// ---- what came out --------------------------------------------------------------------------

float* Instance::Buffer(int32_t pin) {
    Stream* s = m_impl->StreamOf(pin);
    return s ? s->buffer : nullptr;
}

const std::vector<float>& Instance::Output(int32_t pin) const {
    // Shared empty vector, so that a reference can be returned for an input or a pin without a
    // stream.
    static const std::vector<float> none;
    Stream* s = m_impl->StreamOf(pin);
    return s && !s->input ? s->output : none;
}

std::vector<HostCall> Instance::CallsWith(int32_t opcode) const {
    std::vector<HostCall> out;
    for (const HostCall& c : m_calls)
        if (c.opcode == opcode) out.push_back(c);
    return out;
}

}  // namespace sehost

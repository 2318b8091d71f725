// instance.cpp - one DSP object driven the way the host drives it: descriptions, pin
// variables and buffers, the sample clock, events split into the process calls, sleep, and
// the answers to the object's host calls, each of which is recorded.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sehost/host.h"

namespace sehost {

namespace {

// What an input stream pin carries from `clock` on: a constant, a signal of the clock, or a
// source that fills a stretch of the buffer at a time.
struct Segment {
    uint32_t clock;
    bool constant;
    float value;
    std::function<float(uint32_t)> signal;
    BlockSource fill;
};

// The host's side of one DT_FSAMPLE pin.
struct Stream {
    bool input = false;
    std::vector<float> buffer;      // block_size samples; element 0 is the block's start clock
    std::vector<Segment> segments;  // input: sorted by clock, later ones win at equal clocks
    std::vector<float> output;      // output: one sample per clock since Open
    OutputSink sink;                // output: handed each stretch as it is produced
    float last = 0.0f;              // output: the last sample produced
};

// Something due at a sample clock: an event to deliver, or a list value to write.
struct Pending {
    bool list_write = false;
    SEEvent event{};  // the event (list_write false)
    int32_t pin = -1;
    int16_t value = 0;  // the list value (list_write true)
};

Pending StatusEvent(uint32_t clock, int32_t pin, int32_t status) {
    Pending e;
    e.event.time_stamp = clock;
    e.event.event_type = EV_PIN_STATUS;
    e.event.int_value = status;
    e.event.ptr_value = reinterpret_cast<void*>(intptr_t(pin));
    return e;
}

// Fills n floats with v: a few one by one, then by doubling copies. The compiler keeps a plain
// fill loop scalar, and constant inputs are refilled every block, so this runs often.
void FillConstant(float* p, uint32_t n, float v) {
    const uint32_t head = std::min<uint32_t>(n, 16);
    for (uint32_t i = 0; i < head; ++i) p[i] = v;
    for (uint32_t done = head; done < n;) {
        const uint32_t k = std::min(done, n - done);
        std::memcpy(p + done, p, k * sizeof(float));
        done += k;
    }
}

double ParseNumber(const std::optional<std::string>& text) {
    return text ? std::strtod(text->c_str(), nullptr) : 0.0;
}

}  // namespace

struct Instance::Impl {
    InstanceOptions options;
    uint32_t block = 1;                         // buffer length, at least 1
    std::vector<int32_t> description_of_pin;    // pin -> index in m_descriptions, or -1
    std::vector<std::unique_ptr<Stream>> streams;  // by pin; null for a pin of another kind
    std::map<int32_t, int16_t> initial_lists;   // list values set before Open, by pin
    std::multimap<uint32_t, Pending> pending;   // by clock; equal clocks in queue order
    uint32_t buffer_start = 0;                  // clock of element 0 of every buffer

    Stream* StreamOf(int32_t pin) const {
        return pin >= 0 && size_t(pin) < streams.size() ? streams[size_t(pin)].get() : nullptr;
    }
    Stream* InputStream(int32_t pin) const {
        Stream* s = StreamOf(pin);
        return s && s->input ? s : nullptr;
    }
};

static void AddSegment(Stream* s, Segment seg) {
    auto at = std::upper_bound(s->segments.begin(), s->segments.end(), seg.clock,
                               [](uint32_t c, const Segment& x) { return c < x.clock; });
    s->segments.insert(at, std::move(seg));
}

std::unique_ptr<Instance> Instance::Create(const Library& library, const InstanceOptions& options,
                                           std::string* message) {
    std::unique_ptr<Instance> self(new Instance());
    self->m_impl.reset(new Impl());
    Impl& impl = *self->m_impl;
    impl.options = options;
    impl.block = uint32_t(std::max<int32_t>(1, options.block_size));

    // The callback finds this object again through host_handle: its address as a 32-bit word.
    const int32_t handle = int32_t(uint32_t(reinterpret_cast<uintptr_t>(self.get())));
    void* record = library.MakeModule(options.module_index, OT_DSP_MODULE,
                                      options.null_callback ? nullptr : &HostCallback, handle);
    if (!record) {
        if (message)
            *message = "makeModule(" + std::to_string(options.module_index) +
                       ", 1, ...) answered null";
        return nullptr;
    }
    self->m_record = static_cast<SEModuleRecord*>(record);

    // Descriptions, until the module refuses one; a module that never does is given up on.
    bool ended = false;
    for (int32_t d = 0; d < options.max_descriptions; ++d) {
        SEPinProperties p;
        std::memset(&p, 0, sizeof p);
        if (self->Dispatch(MD_DESCRIBE_PIN, d, 0, &p) == 0) {
            ended = true;
            break;
        }
        PinDescription pd;
        pd.description_index = d;
        pd.variable_address = p.variable_address;
        pd.direction = p.direction;
        pd.datatype = p.datatype;
        pd.name = p.name ? p.name : "";
        if (p.default_value) pd.default_value = std::string(p.default_value);
        if (p.datatype_extra) pd.datatype_extra = std::string(p.datatype_extra);
        if (p.datatype == DT_ENUM) pd.list = ParseList(p.datatype_extra);
        pd.flags = p.flags;
        self->m_descriptions.push_back(std::move(pd));
    }
    if (!ended) {
        if (message)
            *message = "MD_DESCRIBE_PIN answered 1 for every index up to " +
                       std::to_string(options.max_descriptions) + "; enumeration given up";
        self->Close();
        return nullptr;
    }

    // Pin indices: dense over the descriptions that get a pin, then the repeated ones.
    auto& descs = self->m_descriptions;
    int32_t described = 0;
    for (auto& d : descs) d.pin_index = GetsPin(d.flags) ? described++ : -1;
    const bool repeatable =
        !descs.empty() && GetsPin(descs.back().flags) && (descs.back().flags & IO_REPEATABLE);
    const int32_t n = options.pin_count ? *options.pin_count
                                        : described + (repeatable ? std::max(0, options.repeats) : 0);
    self->m_pin_count = n;
    impl.description_of_pin.assign(size_t(std::max(0, n)), -1);
    for (size_t i = 0; i < descs.size(); ++i) {
        if (descs[i].pin_index >= n) descs[i].pin_index = -1;  // beyond what the host keeps
        if (descs[i].pin_index >= 0) impl.description_of_pin[size_t(descs[i].pin_index)] = int32_t(i);
    }
    if (repeatable) {
        const PinDescription last = descs.back();
        for (int32_t p = described; p < n; ++p) {
            PinDescription r = last;
            r.pin_index = p;
            r.variable_address = nullptr;
            r.repeated = true;
            impl.description_of_pin[size_t(p)] = int32_t(descs.size());
            descs.push_back(std::move(r));
        }
    }

    // A buffer per stream pin; an input starts as the constant of its default text (volts).
    impl.streams.resize(impl.description_of_pin.size());
    for (int32_t p = 0; p < n; ++p) {
        const PinDescription* d = self->Pin(p);
        if (!d || d->datatype != DT_FSAMPLE) continue;
        auto s = std::make_unique<Stream>();
        s->input = d->direction == DR_IN;
        s->buffer.assign(impl.block, 0.0f);
        if (s->input)
            s->segments.push_back({0, true, float(ParseNumber(d->default_value) / 10.0), {}, {}});
        impl.streams[size_t(p)] = std::move(s);
    }
    return self;
}

Instance::~Instance() {
    if (m_record) Close();
}

int32_t Instance::Dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer,
                           float option) {
    if (!m_record || !m_record->dispatcher) return 0;
    SEModuleRecord* record = m_record;
    if (opcode == MD_CLOSE) {  // the record goes with the object
        m_record = nullptr;
        m_closed = true;
        m_open = false;
    }
    return record->dispatcher(record, opcode, index, value, pointer, option);
}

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
            case DT_FSAMPLE: *static_cast<float**>(v) = impl.streams[size_t(p)]->buffer.data(); break;
            case DT_ENUM: {
                auto it = impl.initial_lists.find(p);
                *static_cast<int16_t*>(v) =
                    it != impl.initial_lists.end() ? it->second
                                                   : int16_t(ParseNumber(d->default_value));
                break;
            }
            case DT_BOOL: *static_cast<uint8_t*>(v) = ParseNumber(d->default_value) != 0.0; break;
            case DT_FLOAT: *static_cast<float*>(v) = float(ParseNumber(d->default_value)); break;
            case DT_INT: *static_cast<int32_t*>(v) = int32_t(ParseNumber(d->default_value)); break;
            default: break;
        }
    }
    Dispatch(MD_OPEN);
    m_open = true;

    // Every input stream's initial status comes first at this clock.
    auto before = impl.pending.lower_bound(m_clock);
    for (int32_t p = 0; p < m_pin_count; ++p) {
        Stream* s = impl.InputStream(p);
        if (!s) continue;
        const Segment* now = nullptr;
        for (const Segment& seg : s->segments)
            if (seg.clock <= m_clock) now = &seg;
        impl.pending.emplace_hint(
            before, m_clock, StatusEvent(m_clock, p, now && !now->constant ? ST_STREAMING : ST_ONCE));
    }
}

void Instance::Close() { Dispatch(MD_CLOSE); }

// ---- inputs ---------------------------------------------------------------------------------

bool Instance::SetValue(int32_t pin, uint32_t clock, float value) {
    Stream* s = m_impl->InputStream(pin);
    if (!s) return false;
    clock = std::max(clock, m_clock);
    AddSegment(s, {clock, true, value, {}, {}});
    if (m_open || clock > m_clock) m_impl->pending.emplace(clock, StatusEvent(clock, pin, ST_ONCE));
    return true;
}

bool Instance::SetStream(int32_t pin, uint32_t clock, std::function<float(uint32_t)> signal) {
    Stream* s = m_impl->InputStream(pin);
    if (!s || !signal) return false;
    clock = std::max(clock, m_clock);
    AddSegment(s, {clock, false, 0.0f, std::move(signal), {}});
    if (m_open || clock > m_clock)
        m_impl->pending.emplace(clock, StatusEvent(clock, pin, ST_STREAMING));
    return true;
}

bool Instance::SetBlockSource(int32_t pin, uint32_t clock, BlockSource fill) {
    Stream* s = m_impl->InputStream(pin);
    if (!s || !fill) return false;
    clock = std::max(clock, m_clock);
    AddSegment(s, {clock, false, 0.0f, {}, std::move(fill)});
    if (m_open || clock > m_clock)
        m_impl->pending.emplace(clock, StatusEvent(clock, pin, ST_STREAMING));
    return true;
}

bool Instance::SetOutputSink(int32_t pin, OutputSink sink) {
    Stream* s = m_impl->StreamOf(pin);
    if (!s || s->input) return false;
    s->sink = std::move(sink);
    return true;
}

bool Instance::SetStatus(int32_t pin, uint32_t clock, int32_t status) {
    if (pin < 0 || pin >= m_pin_count) return false;
    clock = std::max(clock, m_clock);
    m_impl->pending.emplace(clock, StatusEvent(clock, pin, status));
    return true;
}

bool Instance::SetListValue(int32_t pin, uint32_t clock, int16_t value, bool notify) {
    const PinDescription* d = Pin(pin);
    if (!d || d->datatype != DT_ENUM) return false;
    clock = std::max(clock, m_clock);
    if (!m_open && clock == m_clock) {  // part of the state the object opens with
        m_impl->initial_lists[pin] = value;
        return true;
    }
    Pending w;
    w.list_write = true;
    w.pin = pin;
    w.value = value;
    m_impl->pending.emplace(clock, w);
    if (notify) m_impl->pending.emplace(clock, StatusEvent(clock, pin, ST_ONCE));
    return true;
}

bool Instance::SendMidi(int32_t pin, uint32_t clock, int32_t message, uint16_t short_value) {
    if (pin < 0 || pin >= m_pin_count) return false;
    clock = std::max(clock, m_clock);
    Pending e;
    e.event.time_stamp = clock;
    e.event.event_type = EV_MIDI;
    e.event.int_value = message;
    e.event.short_value = short_value;
    e.event.ptr_value = reinterpret_cast<void*>(intptr_t(pin));
    m_impl->pending.emplace(clock, e);
    return true;
}

void Instance::SendEvent(const SEEvent& event) {
    Pending e;
    e.event = event;
    m_impl->pending.emplace(std::max(event.time_stamp, m_clock), e);
}

// ---- running --------------------------------------------------------------------------------

void Instance::Run(uint32_t samples) {
    if (!m_open || !m_record) return;
    Impl& impl = *m_impl;
    const uint32_t end = m_clock + samples;
    while (m_clock < end && m_record) {
        const uint32_t start = m_clock;
        const uint32_t len = std::min(impl.block, end - start);
        impl.buffer_start = start;

        // Inputs for the whole block, each sample from the signal in force at its clock.
        for (auto& sp : impl.streams) {
            if (!sp || !sp->input) continue;
            Stream& s = *sp;
            size_t first = 0;  // the last segment in force at the block's start
            while (first + 1 < s.segments.size() && s.segments[first + 1].clock <= start) ++first;
            s.segments.erase(s.segments.begin(), s.segments.begin() + long(first));
            for (size_t k = 0; k < s.segments.size(); ++k) {
                const Segment& seg = s.segments[k];
                const uint32_t from = std::max(seg.clock, start) - start;
                if (from >= len) break;
                const uint32_t to = k + 1 < s.segments.size()
                                        ? std::min(len, s.segments[k + 1].clock - start)
                                        : len;
                if (seg.constant)
                    FillConstant(s.buffer.data() + from, to - from, seg.value);
                else if (seg.fill)
                    seg.fill(start + from, s.buffer.data() + from, to - from);
                else
                    for (uint32_t i = from; i < to; ++i) s.buffer[i] = seg.signal(start + i);
            }
        }

        uint32_t pos = 0;
        while (pos < len && m_record) {
            m_clock = start + pos;
            // Everything due now, in queue order; each event wakes the object.
            while (!impl.pending.empty() && impl.pending.begin()->first <= m_clock && m_record) {
                Pending p = impl.pending.begin()->second;
                impl.pending.erase(impl.pending.begin());
                if (p.list_write) {
                    const PinDescription* d = Pin(p.pin);
                    if (d && d->variable_address) *static_cast<int16_t*>(d->variable_address) = p.value;
                    continue;
                }
                m_asleep = false;
                if (m_record->event_function) m_record->event_function(m_record->object, &p.event);
            }
            if (!m_record) break;
            uint32_t stop = len;
            if (!impl.pending.empty() && impl.pending.begin()->first - start < len)
                stop = impl.pending.begin()->first - start;
            const uint32_t count = stop - pos;

            const bool awake = !m_asleep;  // a sleep asked for in this call starts after it
            if (awake && m_record->process_function) {
                ++m_process_calls;
                m_record->process_function(m_record->object, int32_t(pos), int32_t(count));
            }
            for (auto& sp : impl.streams) {
                if (!sp || sp->input) continue;
                Stream& s = *sp;
                if (awake) {
                    if (impl.options.capture_output)
                        s.output.insert(s.output.end(), s.buffer.begin() + pos, s.buffer.begin() + stop);
                    if (s.sink) s.sink(start + pos, s.buffer.data() + pos, count);
                    s.last = s.buffer[stop - 1];
                } else {
                    if (impl.options.capture_output) s.output.insert(s.output.end(), count, s.last);
                    if (s.sink) {
                        // Asleep: the output holds its last sample.
                        FillConstant(s.buffer.data() + pos, stop - pos, s.last);
                        s.sink(start + pos, s.buffer.data() + pos, count);
                    }
                }
            }
            pos = stop;
        }
        m_clock = start + len;
    }
}

float* Instance::Buffer(int32_t pin) {
    Stream* s = m_impl->StreamOf(pin);
    return s ? s->buffer.data() : nullptr;
}

const std::vector<float>& Instance::Output(int32_t pin) const {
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

// ---- the host's services --------------------------------------------------------------------

int32_t Instance::OnHostCall(int32_t opcode, int32_t index, int32_t value, void* pointer,
                             float option) {
    const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(pointer));
    if (m_impl->options.record_calls) m_calls.push_back({opcode, index, value, word, option, m_clock});
    switch (opcode) {
        case HC_SET_PIN_STATUS: m_status_out.push_back({index, word, value}); return 0;
        case HC_GET_SAMPLE_CLOCK: return int32_t(m_clock);
        case HC_SEND_MIDI: m_midi_out.push_back({index, word, value}); return 0;
        case HC_GET_PIN_BUFFER: {
            Stream* s = m_impl->StreamOf(index);
            return s ? int32_t(reinterpret_cast<uintptr_t>(s->buffer.data())) : 0;
        }
        case HC_GET_BUFFER_START_CLOCK: return int32_t(m_impl->buffer_start);
        case HC_SLEEP: m_asleep = true; return 0;
        case HC_GET_TOTAL_PIN_COUNT: return m_pin_count;
        case HC_PROCESS_FUNCTION_CHANGED: return 0;  // the record's word is read at every call
        default: return 0;
    }
}

int32_t SE_CALL HostCallback(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t value,
                             void* pointer, float option) {
    if (!record) return 0;
    Instance* self = reinterpret_cast<Instance*>(uintptr_t(uint32_t(record->host_handle)));
    return self->OnHostCall(opcode, index, value, pointer, option);
}

}  // namespace sehost

// SEModule_base: the record, the dispatcher, pin creation, event delivery and host calls.
#include "se/SEModule_base.h"

#include "se_entries.h"
#include "se/se_pin_rule.h"

#include <stdint.h>
#include <string.h>

#include <new>

namespace {

extern "C" int32_t SE_CALL DispatcherEntry(SEModuleRecord* record, int32_t opcode, int32_t index,
                                           int32_t value, void* pointer, float option) {
    if (!record) return 0;
    return se::DispatchTo<SEModule_base, &SEModule_base::Dispatch>(record->object, opcode, index,
                                                                   value, pointer, option);
}

extern "C" void SE_CALL EventEntry(void* object, SEEvent* event) {
    if (!object || !event) return;
    static_cast<SEModule_base*>(object)->HandleEvent(event);
}

// One block per library: every MD_PROCESS_FUNCTION_INFO rewrites it.
SEProcessFunctionInfo g_process_function_info;

}  // namespace

bool se::SameHandle(const SEProcessFunctionHandle& a, const SEProcessFunctionHandle& b) {
    if (a.entry != b.entry) return false;
    for (int i = 0; i < SE_FRAME_HANDLE_WORDS - 1; ++i)
        if (a.extra[i] != b.extra[i]) return false;
    return true;
}

SEModule_base::SEModule_base(SEHostCallback host_callback, int32_t host_handle)
    : m_host_callback(host_callback),
      m_sample_rate(44100.0f),
      m_block_size(1024),
      m_pins(nullptr),
      m_process_function(SE_PROCESS_FUNCTION(SEModule_base, ProcessNothing)),
      m_pin_count(0),
      m_opened(false) {
    memset(&m_record, 0, sizeof m_record);
    m_record.magic = SE_MODULE_RECORD_MAGIC;
    m_record.version = 1;
    m_record.host_handle = host_handle;
    m_record.object = this;
    m_record.dispatcher = &DispatcherEntry;
    m_record.process_function = m_process_function.entry;
    m_record.event_function = &EventEntry;
}

SEModule_base::~SEModule_base() { DestroyPins(); }

void SEModule_base::DestroyPins() {
    for (int32_t p = 0; p < m_pin_count; ++p) m_pins[p].~SEPin();
    se::Release(m_pins);
    m_pins = nullptr;
    m_pin_count = 0;
}

void SEModule_base::ProcessNothing(int32_t, int32_t) {}

void SEModule_base::PinStatusChanged(SEPin*) {}

void SEModule_base::HandleEvent(SEEvent* e) {
    // Nothing has pins or a process function to act on before Open: a host that sends events
    // that early gets no answer, not even the clock question.
    if (!m_opened) return;
    SE_ASSERT(e->time_stamp == SampleClock());
    switch (e->event_type) {
    case EV_PIN_STATUS: {
        // Only pins that exist take a status; any other index is the host's error, ignored.
        const int32_t index = static_cast<int32_t>(reinterpret_cast<intptr_t>(e->ptr_value));
        if (static_cast<uint32_t>(index) < static_cast<uint32_t>(m_pin_count))
            m_pins[index].ReceiveStatus(e->int_value);
        break;
    }
    case EV_MIDI:
        MidiReceived(e->time_stamp, e->int_value, static_cast<int32_t>(e->short_value));
        break;
    case EV_RUN_FUNCTION:
        if (e->ptr_value) reinterpret_cast<SERunFunction>(e->ptr_value)(this);
        break;
    default:
        break;
    }
}

int32_t SEModule_base::Dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer,
                                float option) {
    switch (opcode) {
    case MD_OPEN:
        Open();
        m_opened = true;
        return 0;
    case MD_CLOSE:
        Close();
        delete this;
        return 1;
    case MD_SET_SAMPLE_RATE:
        SetSampleRate(option);
        return 0;
    case MD_SET_BLOCK_SIZE:
        SetBlockSize(value);
        return 0;
    case MD_DESCRIBE_PIN: {
        SEPinProperties* p = static_cast<SEPinProperties*>(pointer);
        if (!p) return 0;  // nowhere to describe anything
        const bool described = DescribePin(index, p);
        // A value kept in the patch must be private, an output, or part of the GUI link.
        SE_ASSERT(!(p->flags & IO_PATCH_STORE) || (p->flags & IO_PRIVATE) ||
                  p->direction == DR_OUT || (p->flags & IO_UI_COMMUNICATION));
        return described ? 1 : 0;
    }
    case MD_NOTIFY:
        Notify();
        if (index > 0) NotifyWithIndex(index);
        return 0;
    case MD_CUSTOM:
        CustomCall(value, index, pointer);
        return 0;
    case MD_PROCESS_FUNCTION_INFO:
        g_process_function_info.kind = 1;
        g_process_function_info.handle_size = static_cast<int32_t>(sizeof m_process_function);
        g_process_function_info.handle_address = &m_process_function;
        g_process_function_info.reserved12 = 0;
        return static_cast<int32_t>(reinterpret_cast<intptr_t>(&g_process_function_info));
    default:
        return 0;
    }
}

void SEModule_base::Open() { CreatePins(); }

namespace {

// What the walk binds a described pin with; repeated pins need no entry.
struct Binding {
    int32_t datatype;
    void* variable;
};

// The bindings of one walk: room for the usual module on the stack, more from the heap.
// Without memory for more it marks itself failed and takes no further entry.
class Bindings {
public:
    Bindings() : m_items(m_local), m_count(0), m_capacity(kLocal), m_failed(false) {}
    ~Bindings() {
        if (m_items != m_local) se::Release(m_items);
    }
    Bindings(const Bindings&) = delete;
    Bindings& operator=(const Bindings&) = delete;

    void Add(const Binding& b) {
        if (m_failed) return;
        if (m_count == m_capacity && !Grow()) {
            m_failed = true;
            return;
        }
        m_items[m_count++] = b;
    }
    const Binding& operator[](int32_t i) const { return m_items[i]; }
    int32_t Count() const { return m_count; }
    bool Failed() const { return m_failed; }

private:
    enum { kLocal = 32 };
    bool Grow() {
        if (m_capacity > INT32_MAX / 2) return false;
        const int32_t capacity = m_capacity * 2;
        Binding* items = static_cast<Binding*>(se::Allocate(sizeof(Binding) * size_t(capacity)));
        if (!items) return false;
        memcpy(items, m_items, sizeof(Binding) * size_t(m_count));
        if (m_items != m_local) se::Release(m_items);
        m_items = items;
        m_capacity = capacity;
        return true;
    }
    Binding m_local[kLocal];
    Binding* m_items;
    int32_t m_count;
    int32_t m_capacity;
    bool m_failed;
};

// An array of `count` unbound pins, allocated once; null when there is no memory for it.
SEPin* NewPins(int32_t count) {
    if (count <= 0 || size_t(count) > SIZE_MAX / sizeof(SEPin)) return nullptr;
    SEPin* pins = static_cast<SEPin*>(se::Allocate(sizeof(SEPin) * size_t(count)));
    if (!pins) return nullptr;
    for (int32_t p = 0; p < count; ++p) ::new (&pins[p]) SEPin();
    return pins;
}

}  // namespace

void SEModule_base::CreatePins() {
    // A second Open replaces the pins of the first.
    DestroyPins();

    const int32_t n = CallHost(HC_GET_TOTAL_PIN_COUNT);

    // The walk comes first and keeps what each pin is bound with: only pins that a
    // description binds are created, so a host that counts far more pins than the module
    // describes (and does not repeat) costs no memory for them.
    Bindings bound;
    int32_t repeated_datatype = 0;
    const int32_t count = se::WalkPins(
        n, [this](int32_t d, SEPinProperties* record) { return DescribePin(d, record); },
        [&](int32_t, int32_t, const SEPinProperties& record, bool repeated) {
            if (repeated)
                repeated_datatype = record.datatype;
            else
                bound.Add({record.datatype, record.variable_address});
        });
    // Without memory for the walk or for the pins the module has none, and stays inert.
    if (count <= 0 || bound.Failed()) return;
    m_pins = NewPins(count);
    if (!m_pins) return;
    m_pin_count = count;

    int32_t p = 0;
    for (; p < bound.Count(); ++p) m_pins[p].Init(this, p, bound[p].datatype, bound[p].variable);
    for (; p < count; ++p) m_pins[p].Init(this, p, repeated_datatype, nullptr);
}

void SEModule_base::Close() {}
void SEModule_base::SpareHook(int32_t, int32_t) {}
void SEModule_base::SetSampleRate(float rate) { m_sample_rate = rate; }
void SEModule_base::SetBlockSize(int32_t size) { m_block_size = size; }
float SEModule_base::SampleRate() { return m_sample_rate; }
int32_t SEModule_base::BlockSize() { return m_block_size; }
bool SEModule_base::DescribePin(int32_t, SEPinProperties*) { return false; }
bool SEModule_base::SpareQuery1(int32_t) { return false; }
bool SEModule_base::SpareQuery2(int32_t) { return false; }
void SEModule_base::Notify() {}
void SEModule_base::NotifyWithIndex(int32_t) {}
void SEModule_base::MidiReceived(uint32_t, int32_t, int32_t) {}
void SEModule_base::CustomCall(int32_t, int32_t, void*) {}

int32_t SEModule_base::CallHost(int32_t opcode, int32_t index, int32_t value, void* pointer,
                                float option) {
    if (!m_host_callback) return 0;
    return m_host_callback(&m_record, opcode, index, value, pointer, option);
}

uint32_t SEModule_base::SampleClock() {
    return static_cast<uint32_t>(CallHost(HC_GET_SAMPLE_CLOCK));
}

void SEModule_base::RequestSleep() { CallHost(HC_SLEEP); }

void SEModule_base::SetProcessFunction(const SEProcessFunctionHandle& handle) {
    if (se::SameHandle(handle, m_process_function)) return;
    m_process_function = handle;
    m_record.process_function = m_process_function.entry;
    CallHost(HC_PROCESS_FUNCTION_CHANGED);
}

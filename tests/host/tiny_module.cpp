// tiny_module.cpp - see tiny_module.h.
#include "tiny_module.h"

#include "test_record.h"

#include <cstring>

// Implements a DSP object that logs what its host does to it. TinyMakeModule hands out a record,
// and the host then reaches the object through that record's dispatcher, process and event
// pointers. Describing a pin also gives out the address of the member bound to it, which Process
// and Event later read. Opening the object switches it from an idle process function to the
// recording one, and closing it frees it.
std::vector<TinyPin> g_tiny_pins;
bool g_tiny_describe_forever = false;
int32_t g_tiny_describe_calls = 0;

namespace {

// Without a callback every request answers 0, so opening then finds no pins and stores no buffers.
int32_t Call(TinyModule* m, int32_t opcode, int32_t index = 0, int32_t value = 0,
             void* pointer = nullptr) {
    return m->callback ? m->callback(&m->record, opcode, index, value, pointer, 0.0f) : 0;
}

// Host calls carry a clock in their pointer argument; uintptr_t widens it without sign extension.
void* ClockWord(uint32_t clock) { return reinterpret_cast<void*>(uintptr_t(clock)); }

// Stands in until MD_OPEN installs Process, so process calls before that leave no entry in seen.
void SE_CALL ProcessNothing(void*, int32_t, int32_t) {}

void SE_CALL Process(void* object, int32_t start, int32_t count) {
    TinyModule* m = static_cast<TinyModule*>(object);
    // start is a position in the buffer: start 32 with count 16 copies samples 32 to 47. An
    // unbound input is logged as 0.
    const float in0 = m->streams[0] ? m->streams[0][start] : 0.0f;
    if (m->streams[0] && m->streams[1])  // output = input
        for (int32_t i = start; i < start + count; ++i) m->streams[1][i] = m->streams[0][i];
    m->seen.push_back({-1, start, count, 0, Call(m, HC_GET_SAMPLE_CLOCK),
                       Call(m, HC_GET_BUFFER_START_CLOCK), in0});
    if (m->sleep_after_process) Call(m, HC_SLEEP);
}

void SE_CALL Event(void* object, SEEvent* e) {
    TinyModule* m = static_cast<TinyModule*>(object);
    const int32_t clock = Call(m, HC_GET_SAMPLE_CLOCK);
    const int32_t start = Call(m, HC_GET_BUFFER_START_CLOCK);
    const int32_t pin = int32_t(reinterpret_cast<intptr_t>(e->ptr_value));
    float now = 0.0f;
    // The clock is absolute, so the buffer's start is subtracted: clock 70 in a buffer begun at 64
    // reads sample 6.
    if (e->event_type == EV_PIN_STATUS && m->streams[0]) now = m->streams[0][clock - start];
    m->seen.push_back({e->event_type, e->int_value, pin, e->time_stamp, clock, start, now});
    // MIDI goes back out on the pin it came for, one sample later: stamp 100 leaves as 101.
    if (e->event_type == EV_MIDI) Call(m, HC_SEND_MIDI, pin, e->int_value, ClockWord(e->time_stamp + 1));
    if (e->event_type == EV_PIN_STATUS) Call(m, HC_SET_PIN_STATUS, 1, e->int_value, ClockWord(e->time_stamp));
}

int32_t SE_CALL Dispatcher(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t,
                           void* pointer, float) {
    TinyModule* m = TinyOf(record);
    switch (opcode) {
        case MD_OPEN:
            m->pin_count_answer = Call(m, HC_GET_TOTAL_PIN_COUNT);
            for (int32_t p = 0; p < m->pin_count_answer; ++p)
                m->pin_buffers.push_back(Call(m, HC_GET_PIN_BUFFER, p));
            // The record must hold the new function before the host is told of the change.
            m->record.process_function = &Process;
            Call(m, HC_PROCESS_FUNCTION_CHANGED);
            return 0;
        case MD_CLOSE:
            // The record is a member of the object, so the host's record pointer dies here too.
            delete m;
            return 1;
        case MD_DESCRIBE_PIN: {
            ++g_tiny_describe_calls;
            SEPinProperties* p = static_cast<SEPinProperties*>(pointer);
            // Comes before the range check, so counting pins until a 0 answer would never end.
            if (g_tiny_describe_forever) {
                p->name = "again";
                return 1;
            }
            if (index < 0 || size_t(index) >= g_tiny_pins.size()) return 0;
            const TinyPin& t = g_tiny_pins[size_t(index)];
            p->direction = t.direction;
            p->datatype = t.datatype;
            p->name = t.name;
            p->default_value = t.default_value;
            p->datatype_extra = t.datatype_extra;
            p->flags = t.flags;
            // A negative slot leaves variable_address as the caller set it.
            if (t.slot >= 0) {
                switch (t.datatype) {
                    case DT_ENUM: p->variable_address = &m->lists[t.slot]; break;
                    case DT_FLOAT: p->variable_address = &m->real; break;
                    case DT_INT: p->variable_address = &m->integer; break;
                    case DT_BOOL: p->variable_address = &m->flag; break;
                    default: p->variable_address = &m->streams[t.slot]; break;
                }
            }
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace

extern "C" int32_t SE_CALL TinyGetModuleProperties(int32_t index, SEModuleProperties* p) {
    if (index != 0) return 0;
    p->name = "Tiny";
    p->id = "tiny-module";
    p->about = "a test object";
    p->sdk_version = 2240;
    return 1;
}

extern "C" void* SE_CALL TinyMakeModule(int32_t index, int32_t type, SEHostCallback callback,
                                        int32_t host_handle) {
    if (index != 0 || type != OT_DSP_MODULE) return nullptr;
    TinyModule* m = new TinyModule();
    InitTestRecord(&m->record, SE_MODULE_RECORD_MAGIC, host_handle, m, &Dispatcher,
                   &ProcessNothing, &Event);
    m->callback = callback;
    std::memset(m->streams, 0, sizeof m->streams);
    std::memset(m->lists, 0, sizeof m->lists);
    return &m->record;
}

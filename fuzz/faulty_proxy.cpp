// faulty_proxy.cpp - a deliberately faulty plug-in for the fuzzers' own test: it loads the
// real plug-in (REAL_PLUGIN) and passes everything through, but bends one thing on the way, so
// that each fuzzer must report a broken invariant on it:
//   FAULT_STATUS_LATE    HC_SET_PIN_STATUS names the clock after the one it means (mixer4)
//   FAULT_MIDI_CHANNEL   HC_SEND_MIDI sends its message on the next channel (chanmap)
//   FAULT_NAN_OUTPUT     the first sample of each process call's output is a NaN (mixer4)
//   FAULT_OUTSIDE_SPAN   each process call also writes the sample before its span (mixer4)
//   FAULT_MXCSR          each process call flips MXCSR's flush-to-zero bit (mixer4)
//   FAULT_X87            each process call flips the x87 precision control (mixer4)
//   FAULT_MIDI_UNDUE     a MIDI message the plug-in drops is sent all the same (chanmap)
// The process and event functions and the dispatcher of each object are the proxy's own, each
// calling the plug-in's.
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>

#include "se/se_abi.h"

namespace {

SEGetModulePropertiesFunction g_properties = nullptr;
SEMakeModuleFunction g_make = nullptr;

void Load() {
    if (g_make) return;
    void* real = dlopen(REAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!real) return;
    g_properties = reinterpret_cast<SEGetModulePropertiesFunction>(dlsym(real, "getModuleProperties"));
    g_make = reinterpret_cast<SEMakeModuleFunction>(dlsym(real, "makeModule"));
}

const int32_t kMixerOutput = 9;     // mixer4's "Output"
const int32_t kMapperMidiOut = 17;  // chanmap's "MIDI Out"

// What the proxy keeps of each DSP object (the latest objects first found).
struct Entry {
    SEModuleRecord* record;
    SEHostCallback callback;
    SEDispatcherFunction dispatcher;
    SEProcessFunction process;
    SEEventFunction event;
    float** output;  // where the plug-in keeps its output buffer's address, once described
    uint32_t sent;   // HC_SEND_MIDI calls
};
Entry g_objects[256];
unsigned g_next = 0;

Entry* Find(const SEModuleRecord* record, const void* object) {
    for (Entry& e : g_objects)
        if (e.record && (e.record == record || (object && e.record->object == object))) return &e;
    return nullptr;
}

void SE_CALL Processed(void* object, int32_t start, int32_t count);

// The plug-in rewrites its process function when it changes it; the proxy's goes back in.
void Rehook(Entry* e) {
    if (e->record->process_function == &Processed) return;
    e->process = e->record->process_function;
    e->record->process_function = &Processed;
}

void SE_CALL Processed(void* object, int32_t start, int32_t count) {
    Entry* e = Find(nullptr, object);
    if (!e || !e->process) return;
    e->process(object, start, count);
    Rehook(e);
    float* out = e->output ? *e->output : nullptr;
    (void)out;
#ifdef FAULT_NAN_OUTPUT
    if (out && count > 0) out[start] = NAN;
#endif
#ifdef FAULT_OUTSIDE_SPAN
    if (out && count > 0 && start > 0) out[start - 1] = 0.5f;
#endif
#ifdef FAULT_MXCSR
    uint32_t mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr ^= 0x8000u;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
#ifdef FAULT_X87
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    cw ^= 0x0100u;
    __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
}

void SE_CALL Delivered(void* object, SEEvent* event) {
    Entry* e = Find(nullptr, object);
    if (!e || !e->event) return;
    const uint32_t sent = e->sent;
    e->event(object, event);
    Rehook(e);
#ifdef FAULT_MIDI_UNDUE
    if (event && event->event_type == EV_MIDI && e->sent == sent)
        e->callback(e->record, HC_SEND_MIDI, kMapperMidiOut, event->int_value,
                    reinterpret_cast<void*>(uintptr_t(event->time_stamp)), 0.0f);
#endif
    (void)sent;
}

int32_t SE_CALL Dispatched(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t value, void* pointer,
                           float option) {
    Entry* e = Find(record, nullptr);
    if (!e) return 0;
    const int32_t answer = e->dispatcher(record, opcode, index, value, pointer, option);
    if (opcode == MD_DESCRIBE_PIN && index == kMixerOutput && answer && pointer)
        e->output = static_cast<float**>(static_cast<SEPinProperties*>(pointer)->variable_address);
    if (opcode != MD_CLOSE) Rehook(e);
    else *e = Entry{};
    return answer;
}

int32_t SE_CALL Bent(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t value, void* pointer,
                     float option) {
    Entry* e = Find(record, nullptr);
    if (!e) return 0;
#ifdef FAULT_STATUS_LATE
    if (opcode == HC_SET_PIN_STATUS) pointer = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pointer) + 1);
#endif
#ifdef FAULT_MIDI_CHANNEL
    if (opcode == HC_SEND_MIDI && (value & 0xF0) != 0xF0) value ^= 1;
#endif
    if (opcode == HC_SEND_MIDI) ++e->sent;
    return e->callback(record, opcode, index, value, pointer, option);
}

}  // namespace

extern "C" SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, SEModuleProperties* p) {
    Load();
    return g_properties ? g_properties(index, p) : 0;
}

extern "C" SE_EXPORT void* SE_CALL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                              int32_t host_handle) {
    Load();
    if (!g_make) return nullptr;
    if (type != OT_DSP_MODULE || !callback) return g_make(index, type, callback, host_handle);
    SEModuleRecord* record = static_cast<SEModuleRecord*>(g_make(index, type, &Bent, host_handle));
    if (!record) return nullptr;
    Entry& e = g_objects[g_next++ % 256];
    e = Entry{record, callback, record->dispatcher, record->process_function, record->event_function, nullptr, 0};
    record->dispatcher = &Dispatched;
    record->event_function = &Delivered;
    record->process_function = &Processed;
    return record;
}

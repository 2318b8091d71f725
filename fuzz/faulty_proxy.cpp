// faulty_proxy.cpp - a deliberately faulty plug-in for the fuzzers' own test: it loads the
// real plug-in (REAL_PLUGIN) and passes everything through, but bends one host call on the
// way, so that each fuzzer must report a broken invariant on it:
//   FAULT_STATUS_LATE   HC_SET_PIN_STATUS names the clock after the one it means (mixer4)
//   FAULT_MIDI_CHANNEL  HC_SEND_MIDI sends its message on the next channel (chanmap)
#include <dlfcn.h>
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

// The host's callback of each DSP object, by its record (the latest objects first found).
struct Entry {
    SEModuleRecord* record;
    SEHostCallback callback;
};
Entry g_objects[256];
unsigned g_next = 0;

SEHostCallback CallbackOf(SEModuleRecord* record) {
    for (const Entry& e : g_objects)
        if (e.record == record) return e.callback;
    return nullptr;
}

int32_t SE_CALL Bent(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t value, void* pointer,
                     float option) {
    const SEHostCallback host = CallbackOf(record);
    if (!host) return 0;
#ifdef FAULT_STATUS_LATE
    if (opcode == HC_SET_PIN_STATUS) pointer = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pointer) + 1);
#endif
#ifdef FAULT_MIDI_CHANNEL
    if (opcode == HC_SEND_MIDI && (value & 0xF0) != 0xF0) value ^= 1;
#endif
    return host(record, opcode, index, value, pointer, option);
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
    void* record = g_make(index, type, &Bent, host_handle);
    if (record) g_objects[g_next++ % 256] = {static_cast<SEModuleRecord*>(record), callback};
    return record;
}

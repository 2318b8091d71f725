// tiny_module.h - a minimal DSP object written straight against se_abi.h, for testing the
// stand-in host without the frame. Its pins come from g_tiny_pins; it records what it sees.
#ifndef TINY_MODULE_H
#define TINY_MODULE_H

#include <stdint.h>

#include <vector>

#include "se/se_abi.h"

struct TinyPin {
    int32_t direction;
    int32_t datatype;
    const char* name;
    const char* default_value;
    const char* datatype_extra;
    uint32_t flags;
    int32_t slot;  // variable: streams[slot] for DT_FSAMPLE, lists[slot] for DT_ENUM, the one
                   // real, integer or flag for DT_FLOAT, DT_INT, DT_BOOL; -1 none
};

struct TinySeen {     // one process call or event, as the object saw it
    int32_t what;     // -1: process call; otherwise the event type
    int32_t a, b;     // process: start, count; event: int_value, ptr_value
    uint32_t stamp;   // event: time stamp
    int32_t clock;    // HC_GET_SAMPLE_CLOCK at the call
    int32_t start_clock;  // HC_GET_BUFFER_START_CLOCK of pin 0 at the call
    float in0;        // process: first input sample of the span; status event: the pin's sample now
};

struct TinyModule {
    SEModuleRecord record;
    SEHostCallback callback;
    float* streams[4];
    int16_t lists[2];
    float real;     // DT_FLOAT
    int32_t integer;  // DT_INT
    uint8_t flag;   // DT_BOOL
    std::vector<TinySeen> seen;
    std::vector<int32_t> pin_buffers;  // HC_GET_PIN_BUFFER answers for pins 0..count-1 at open
    int32_t pin_count_answer = -1;
    bool sleep_after_process = false;  // ask for sleep at the end of every process call
};

extern std::vector<TinyPin> g_tiny_pins;   // descriptions of objects made from now on
extern bool g_tiny_describe_forever;       // MD_DESCRIBE_PIN answers 1 for every index
extern int32_t g_tiny_describe_calls;      // MD_DESCRIBE_PIN calls, all objects

extern "C" int32_t SE_CALL TinyGetModuleProperties(int32_t index, SEModuleProperties* p);
extern "C" void* SE_CALL TinyMakeModule(int32_t index, int32_t type, SEHostCallback callback,
                                        int32_t host_handle);

inline TinyModule* TinyOf(SEModuleRecord* record) {
    return static_cast<TinyModule*>(record->object);
}

#endif  // TINY_MODULE_H

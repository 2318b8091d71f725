// raw_host.h - the least host that can drive a chanmap object: it answers the callback from
// fixed members (no allocation, no container), keeps the sample clock the test sets, and
// remembers what the object sent. Used where the stand-in host's own bookkeeping would get in
// the way: the allocation count, the cost per message, and a host whose clock moves under the
// object.
#ifndef TESTS_CHANMAP_RAW_HOST_H
#define TESTS_CHANMAP_RAW_HOST_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "se/se_abi.h"

namespace rawhost {

struct Sent {
    int32_t pin;
    uint32_t clock;
    int32_t message;
};

struct RawHost {
    uint32_t clock = 0;        // what HC_GET_SAMPLE_CLOCK answers
    uint32_t clock_step = 0;   // added to clock after every HC_GET_SAMPLE_CLOCK
    int32_t pin_count = 19;    // what HC_GET_TOTAL_PIN_COUNT answers
    int32_t calls[32] = {};    // calls per opcode (0 to 31)
    static const int kSentMax = 64;
    Sent sent[kSentMax] = {};  // the first kSentMax HC_SEND_MIDI calls
    int32_t sent_count = 0;    // every HC_SEND_MIDI call

    SEModuleRecord* record = nullptr;  // the object, once Create has run
    int16_t* variables[19] = {};       // list pins' variables, from the descriptions

    static int32_t SE_CALL Callback(SEModuleRecord* record, int32_t opcode, int32_t index,
                                    int32_t value, void* pointer, float) {
        RawHost* host = reinterpret_cast<RawHost*>(static_cast<intptr_t>(record->host_handle));
        if (opcode >= 0 && opcode < 32) ++host->calls[opcode];
        switch (opcode) {
        case HC_GET_SAMPLE_CLOCK: {
            const uint32_t now = host->clock;
            host->clock += host->clock_step;
            return static_cast<int32_t>(now);
        }
        case HC_GET_TOTAL_PIN_COUNT:
            return host->pin_count;
        case HC_SEND_MIDI:
            if (host->sent_count < kSentMax)
                host->sent[host->sent_count] = {
                    index, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)), value};
            ++host->sent_count;
            return 0;
        default:
            return 0;
        }
    }

    int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0,
                     void* pointer = nullptr, float option = 0.0f) {
        return record->dispatcher(record, opcode, index, value, pointer, option);
    }

    // make_module(0, 1, callback, handle) with this host (the library's makeModule, or anything
    // called like it); reads the descriptions the way the host does and writes every list
    // pin's default into its variable. Answers false without an object.
    template <class MakeModule>
    bool Create(const MakeModule& make_module) {
        record = static_cast<SEModuleRecord*>(make_module(
            0, OT_DSP_MODULE, &Callback, static_cast<int32_t>(reinterpret_cast<intptr_t>(this))));
        if (!record) return false;
        for (int32_t i = 0; i < 19; ++i) {
            SEPinProperties p;
            memset(&p, 0, sizeof p);
            if (!Dispatch(MD_DESCRIBE_PIN, i, 0, &p)) return false;
            if (p.datatype == DT_ENUM && p.variable_address) {
                variables[i] = static_cast<int16_t*>(p.variable_address);
                *variables[i] = static_cast<int16_t>(atoi(p.default_value));
            }
        }
        return true;
    }

    void Open() { Dispatch(MD_OPEN); }
    void Close() {
        Dispatch(MD_CLOSE);
        record = nullptr;
    }

    // Delivers one event the way the host does: through the record's event_function.
    void Deliver(uint32_t time_stamp, int32_t type, int32_t int_value, void* ptr_value = nullptr,
                 uint16_t short_value = 0) {
        SEEvent e;
        memset(&e, 0, sizeof e);
        e.time_stamp = time_stamp;
        e.event_type = type;
        e.int_value = int_value;
        e.short_value = short_value;
        e.ptr_value = ptr_value;
        record->event_function(record->object, &e);
    }

    // An EV_MIDI event on "MIDI In" at the current clock.
    void SendMidi(int32_t message) { Deliver(clock, EV_MIDI, message); }

    void Process(int32_t start, int32_t count) {
        record->process_function(record->object, start, count);
    }
};

}  // namespace rawhost

#endif  // TESTS_CHANMAP_RAW_HOST_H

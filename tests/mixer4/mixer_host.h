// mixer_host.h - the mixer4 library as the tests load it, and the least host that drives one
// mixer object with full control: the test sets the sample clock, the buffer contents and each
// pin's status event, and reads back every host call the object made.
#ifndef TESTS_MIXER4_MIXER_HOST_H
#define TESTS_MIXER4_MIXER_HOST_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "se/se_abi.h"
#include "sehost/host.h"

namespace mixer4_test {

// Pin indices of mixer4.
enum {
    kInput1 = 0,
    kVolume1 = 1,
    kInput2 = 2,
    kVolume2 = 3,
    kInput3 = 4,
    kVolume3 = 5,
    kInput4 = 6,
    kVolume4 = 7,
    kMainVolume = 8,
    kOutput = 9,
    kResponse = 10,
    kPins = 11
};

// The library, loaded on first use and kept until the program ends.
inline const sehost::Library& Mixer4() {
    static std::unique_ptr<sehost::Library> library = [] {
        std::string message;
        auto lib = sehost::Library::Open(MIXER4_LIBRARY, nullptr, &message);
        if (!lib) ADD_FAILURE() << "cannot load " << MIXER4_LIBRARY << ": " << message;
        return lib;
    }();
    if (!library) throw std::runtime_error("mixer4 library not loaded");
    return *library;
}

struct Call {
    int32_t opcode, index, value;
    uint32_t pointer;
};

class MixerHost {
public:
    static const int32_t kLen = 1024;  // samples per buffer

    uint32_t clock = 0;         // HC_GET_SAMPLE_CLOCK
    uint32_t buffer_start = 0;  // HC_GET_BUFFER_START_CLOCK: the clock of element 0
    int32_t pin_count = kPins;  // HC_GET_TOTAL_PIN_COUNT
    float buffer[10][kLen];     // the ten stream pins' buffers
    std::vector<Call> calls;    // every host call, in order

    MixerHost() {
        memset(buffer, 0, sizeof buffer);
        record_ = static_cast<SEModuleRecord*>(Mixer4().MakeModule(
            0, OT_DSP_MODULE, &Callback, static_cast<int32_t>(reinterpret_cast<intptr_t>(this))));
        if (!record_) throw std::runtime_error("makeModule failed");
        for (int32_t p = 0; p < kPins; ++p) {
            SEPinProperties d;
            memset(&d, 0, sizeof d);
            Dispatch(MD_DESCRIBE_PIN, p, 0, &d);
            variable_[p] = d.variable_address;
        }
        for (int32_t p = 0; p < 10; ++p) *static_cast<float**>(variable_[p]) = buffer[p];
        SetResponse(0);
    }
    ~MixerHost() { Dispatch(MD_CLOSE); }
    MixerHost(const MixerHost&) = delete;
    MixerHost& operator=(const MixerHost&) = delete;

    int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0,
                     void* pointer = nullptr, float option = 0.0f) {
        return record_->dispatcher(record_, opcode, index, value, pointer, option);
    }
    void Open() { Dispatch(MD_OPEN); }
    void SetBlockSize(int32_t size) { Dispatch(MD_SET_BLOCK_SIZE, 0, size); }
    void SetResponse(int16_t value) { *static_cast<int16_t*>(variable_[kResponse]) = value; }

    // An EV_PIN_STATUS event for pin at the current clock.
    void Status(int32_t pin, int32_t status) {
        SEEvent e;
        memset(&e, 0, sizeof e);
        e.time_stamp = clock;
        e.event_type = EV_PIN_STATUS;
        e.int_value = status;
        e.ptr_value = reinterpret_cast<void*>(static_cast<intptr_t>(pin));
        record_->event_function(record_->object, &e);
    }
    // Every one of the nine inputs streaming, or every one settled (ST_STATIC).
    void AllInputs(int32_t status) {
        for (int32_t p = kInput1; p <= kMainVolume; ++p) Status(p, status);
    }
    void Process(int32_t start, int32_t count) {
        record_->process_function(record_->object, start, count);
    }
    SEProcessFunction Function() const { return record_->process_function; }

    int32_t Count(int32_t opcode) const {
        int32_t n = 0;
        for (const Call& c : calls) n += c.opcode == opcode;
        return n;
    }
    std::vector<int32_t> IndicesOf(int32_t opcode) const {
        std::vector<int32_t> out;
        for (const Call& c : calls)
            if (c.opcode == opcode) out.push_back(c.index);
        return out;
    }
    // The last status the object sent for "Output", or -1.
    int32_t LastOutputStatus() const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->opcode == HC_SET_PIN_STATUS && it->index == kOutput) return it->value;
        return -1;
    }

    // Same value at every sample of a pin's buffer.
    void Fill(int32_t pin, float value) {
        for (float& x : buffer[pin]) x = value;
    }

private:
    static int32_t SE_CALL Callback(SEModuleRecord* record, int32_t opcode, int32_t index,
                                    int32_t value, void* pointer, float) {
        MixerHost* host = reinterpret_cast<MixerHost*>(static_cast<intptr_t>(record->host_handle));
        host->calls.push_back(
            {opcode, index, value, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer))});
        switch (opcode) {
        case HC_GET_SAMPLE_CLOCK:
            return static_cast<int32_t>(host->clock);
        case HC_GET_BUFFER_START_CLOCK:
            return static_cast<int32_t>(host->buffer_start);
        case HC_GET_TOTAL_PIN_COUNT:
            return host->pin_count;
        default:
            return 0;
        }
    }

    SEModuleRecord* record_ = nullptr;
    void* variable_[kPins] = {};
};

// The two formulas in double precision, rounded once: what the mixer must produce.
inline float ExpectedExponential(const float in[4], const float vol[4], float main) {
    double s = 0;
    for (int k = 0; k < 4; ++k) {
        const double v = vol[k];
        s = k == 0 ? (v * v) * in[k] : s + (v * v) * in[k];
    }
    return static_cast<float>(s * (static_cast<double>(main) * main));
}
inline float ExpectedLinear(const float in[4], const float vol[4], float main) {
    double s = 0;
    for (int k = 0; k < 4; ++k) {
        const double t = static_cast<double>(vol[k]) * in[k];
        s = k == 0 ? t : s + t;
    }
    return static_cast<float>(s * main);
}

}  // namespace mixer4_test

#endif  // TESTS_MIXER4_MIXER_HOST_H

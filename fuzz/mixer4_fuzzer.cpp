// Boundary fuzzer for mixer4: the fuzz input is a host's script (buffer length, pin count, block
// size, then status changes, list values, process calls and, by level, mistakes and abuse).
//
// Checked on every step: no crash, no sanitizer report, no breach the stand-in host finds;
// every output sample is one of the two documented responses of its inputs, bit for bit (or a
// NaN where both are); nothing is written outside a process call's span, and no input is
// written; a mixer without all its pins writes nothing; every status sent is ST_STATIC, ST_ONCE
// or ST_STREAMING, for "Output" and at the current clock; no sleep request while "Output" was
// last said to stream; an event for a pin that does not exist, or any event before Open, makes
// no host call; the floating-point mode is unchanged by every call.
#include <math.h>

#include <algorithm>

#include "fuzz_host.h"

namespace {

using namespace fuzz;

enum { kInputs = 9, kStreams = 10, kOutput = 9, kResponse = 10, kPins = 11 };
const uint32_t kSentinel = 0x7FA5A5A5u;  // a signalling NaN no mix produces

struct Host {
    uint32_t length = 1;          // samples per host buffer (and per block)
    int32_t count = kPins;        // what the object is told the pin count is, or kNoCallback
    bool stale_start = false;     // answers a buffer start clock three buffers behind
    std::unique_ptr<sehost::Instance> inst;
    SEModuleRecord* r = nullptr;
    float* buffers[kStreams] = {};  // null for a pin the host does not keep
    bool streaming[kInputs] = {};
    float constant[kInputs] = {};
    float wave[kInputs][8] = {};
    uint32_t clock = 0, block_start = 0, pos = 0;
    bool asleep = false;
    int32_t last_output = -1;     // the last status sent for "Output"

    bool Callback() const { return count != kNoCallback; }
    // Whether the mixer has all its pins: only then may it write its output.
    bool Whole() const { return Callback() && count >= kPins; }
    float* Buffer(int32_t pin) { return buffers[pin]; }

    // The host's clock and buffer start, as the object will ask for them.
    void Tell() {
        inst->Raw().SetClock(clock);
        inst->Raw().SetBufferStart(stale_start ? block_start - 3 * length : block_start);
    }

    // What the object asked of the host since the last look, checked; answers how many calls.
    size_t Look() {
        const std::vector<sehost::HostCall>& calls = inst->Calls();
        for (const sehost::HostCall& c : calls) {
            FUZZ_CHECK(c.option == 0.0f);
            switch (c.opcode) {
            case HC_SET_PIN_STATUS:
                FUZZ_CHECK(c.index == kOutput, c.index);
                FUZZ_CHECK(c.value >= ST_STATIC && c.value <= ST_STREAMING, c.value);
                FUZZ_CHECK(c.pointer == clock, long(c.pointer), long(clock));
                last_output = c.value;
                break;
            case HC_SLEEP:
                FUZZ_CHECK(last_output != ST_STREAMING, long(clock));
                asleep = true;
                break;
            case HC_GET_BUFFER_START_CLOCK: FUZZ_CHECK(c.index >= 0 && c.index < kInputs, c.index); break;
            case HC_GET_SAMPLE_CLOCK:
            case HC_GET_TOTAL_PIN_COUNT:
            case HC_PROCESS_FUNCTION_CHANGED: break;
            default: Fail("mixer4 asked the host for something it never needs", c.opcode);
            }
        }
        const size_t n = calls.size();
        inst->ClearCalls();
        return n;
    }

    size_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0) {
        Call([&] { inst->Dispatch(opcode, index, value); });
        return Look();
    }

    // One event at the current clock (or `late` samples before it); the host wakes the object.
    // Answers how many host calls it led to.
    size_t Deliver(int32_t type, int32_t value, int32_t pin, uint32_t late = 0) {
        asleep = false;
        Call([&] { inst->Raw().Deliver(Event(clock - late, type, value, Pointer(uint32_t(pin)))); });
        return Look();
    }

    // The host's inputs from sample `from` of the current buffer on.
    void Fill(int32_t pin, uint32_t from) {
        float* b = Buffer(pin);
        if (!b) return;
        for (uint32_t i = from; i < length; ++i)
            b[i] = streaming[pin] ? wave[pin][(block_start + i) % 8] : constant[pin];
    }

    static bool SameSample(float a, float b) {
        if (isnan(a) && isnan(b)) return true;
        uint32_t x, y;
        memcpy(&x, &a, 4);
        memcpy(&y, &b, 4);
        return x == y;
    }

    // One process call over [start, start + n) of the current buffer, with every check.
    void Process(int32_t start, int32_t n) {
        float* out = Buffer(kOutput);
        if (out)
            for (uint32_t i = 0; i < length; ++i) memcpy(&out[i], &kSentinel, 4);
        float before[kInputs][1024];
        const uint32_t kept = length < 1024 ? length : 1024;
        for (int32_t p = 0; p < kInputs; ++p)
            if (Buffer(p)) memcpy(before[p], Buffer(p), kept * 4);

        Call([&] { inst->Raw().Process(start, n); });
        Look();

        for (int32_t p = 0; p < kInputs; ++p)
            if (Buffer(p)) FUZZ_CHECK(memcmp(before[p], Buffer(p), kept * 4) == 0, p);
        if (!out) return;
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t bits;
            memcpy(&bits, &out[i], 4);
            const bool inside = n > 0 && int64_t(i) >= start && int64_t(i) < int64_t(start) + n;
            if (!inside || !Whole()) {
                FUZZ_CHECK(bits == kSentinel, long(i), long(bits));
                continue;
            }
            const float* v[kInputs];
            for (int32_t p = 0; p < kInputs; ++p) v[p] = Buffer(p) + i;
            double e = (double(*v[1]) * *v[1]) * *v[0];
            e = e + (double(*v[3]) * *v[3]) * *v[2];
            e = e + (double(*v[5]) * *v[5]) * *v[4];
            e = e + (double(*v[7]) * *v[7]) * *v[6];
            const float exponential = float(e * (double(*v[8]) * *v[8]));
            double l = double(*v[1]) * *v[0];
            l = l + double(*v[3]) * *v[2];
            l = l + double(*v[5]) * *v[4];
            l = l + double(*v[7]) * *v[6];
            const float linear = float(l * *v[8]);
            FUZZ_CHECK(SameSample(out[i], exponential) || SameSample(out[i], linear), long(i),
                       long(bits));
        }
    }

    // Runs n samples (within the current buffer), as the host does: no call while asleep,
    // unless the careless host ignores the request.
    void Advance(uint32_t n, bool ignore_sleep) {
        if (n > length - pos) n = length - pos;
        if (n && (!asleep || ignore_sleep)) Process(int32_t(pos), int32_t(n));
        pos += n;
        clock += n;
        if (pos == length) {
            block_start += length;
            pos = 0;
            for (int32_t p = 0; p < kInputs; ++p) Fill(p, 0);
        }
        Tell();
    }
};

// A status for an event: the one a legit host sends, or now and then (from careless on) a code
// outside the three. Every level reads the same bytes, so one seed means the same at each.
int32_t Status(Reader& in, int32_t legit) {
    const uint8_t odd_one = in.Byte(), which = in.Byte();
    if (kLevel == LEGIT || (odd_one & 3) != 0) return legit;
    static const int32_t odd[] = {3, -1, 7, INT32_MAX, INT32_MIN, 255};
    return odd[which % 6];
}

// A "Response" value: 0 or 1 from a legit host, any 16-bit value from careless on.
int16_t Response(Reader& in) {
    const int16_t raw = in.Short();
    return kLevel == LEGIT ? int16_t(raw & 1) : raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Host h;
    static const uint32_t kLengths[] = {1, 3, 16, 64, 256, 1000};
    h.length = kLengths[in.Byte() % 6];
    h.count = PinCount(in.Byte(), kPins);
    int32_t told = int32_t(h.length);
    const uint8_t told_choice = in.Byte();
    if (kLevel >= CARELESS) {
        const int32_t odd[] = {told, told, told, 1, 0, -1, told / 2 + 1, INT32_MIN};
        told = odd[told_choice % 8];
    }
    const uint8_t flags = kLevel >= CARELESS ? in.Byte() : (in.Byte(), 0);
    h.stale_start = flags & 4;

    const sehost::Library& library = Library(PLUGIN_LIBRARY);
    h.inst = MakeInstance(library, h.count, kPins, int32_t(h.length));
    h.r = h.inst->Record();
    FUZZ_CHECK(h.inst->Descriptions().size() == kPins);
    const int32_t bound = BoundPins(*h.inst, kPins);
    h.Tell();

    // Guarded buffers are made once per length and kept: mapping them anew for every input
    // would cost more than the run. A pin the host does not keep has no buffer.
    static std::unique_ptr<GuardedBuffer> pool[6][kStreams];
    const uint32_t length_index = uint32_t(std::find(kLengths, kLengths + 6, h.length) - kLengths);
    for (int32_t p = 0; p < kStreams && p < bound; ++p) {
        if (!pool[length_index][p]) pool[length_index][p].reset(new GuardedBuffer(h.length));
        h.buffers[p] = pool[length_index][p]->Samples();
    }
    h.constant[8] = 1.0f;  // "Main Vol." defaults to 10 V
    for (int32_t p = 0; p < kInputs; ++p) h.Fill(p, 0);
    if (bound > kResponse) h.inst->Raw().WriteList(kResponse, Response(in));

    if (flags & 1) {  // events before Open: nothing may reach the host
        FUZZ_CHECK(h.Deliver(EV_PIN_STATUS, ST_STREAMING, 0) == 0);
        FUZZ_CHECK(h.Deliver(EV_MIDI, 0x90, 0) == 0);
    }
    // The host's Open (sample rate, block size, the variables, MD_OPEN); then its own buffers
    // give way to the guarded ones.
    Call([&] { h.inst->Open(); });
    h.Look();
    for (int32_t p = 0; p < kStreams && p < bound; ++p)
        *static_cast<float**>(h.inst->Pin(p)->variable_address) = h.Buffer(p);
    if (told != int32_t(h.length)) h.Dispatch(MD_SET_BLOCK_SIZE, 0, told);
    if (flags & 2) h.Dispatch(MD_OPEN);
    for (int32_t p = 0; p < kInputs; ++p) h.Deliver(EV_PIN_STATUS, ST_ONCE, p);

    // Ops 0-4 are a legit host's, 5-7 a careless one's, 8-9 abuse; a level folds the ops above
    // it onto its own.
    const int ops = kLevel == LEGIT ? 5 : kLevel == CARELESS ? 8 : 10;
    for (int step = 0; step < 200 && in.More(); ++step) {
        int op = in.Byte() % 10;
        if (op >= ops) op %= ops;
        switch (op) {
        case 0: {  // an input settles at a new value
            const int32_t pin = in.Byte() % kInputs;
            h.streaming[pin] = false;
            h.constant[pin] = in.Sample();
            h.Fill(pin, h.pos);
            h.Deliver(EV_PIN_STATUS, Status(in, ST_ONCE), pin);
            break;
        }
        case 1: {  // an input starts to stream
            const int32_t pin = in.Byte() % kInputs;
            h.streaming[pin] = true;
            for (float& x : h.wave[pin]) x = in.Sample();
            h.Fill(pin, h.pos);
            h.Deliver(EV_PIN_STATUS, Status(in, ST_STREAMING), pin);
            break;
        }
        case 2: {  // "Response" changes, told or not
            const int16_t value = Response(in);
            h.inst->Raw().WriteList(kResponse, value);
            if (in.Byte() & 1) h.Deliver(EV_PIN_STATUS, ST_ONCE, kResponse);
            break;
        }
        case 3: h.Advance(1 + in.Byte() % h.length, false); break;
        case 4: h.Advance(h.length - h.pos, false); break;
        case 5: {  // careless: a bare status on a pin that exists, possibly a late one
            const int32_t pin = in.Byte() % kPins;
            const uint32_t late = in.Byte() & 1 ? in.Byte() : 0;
            h.Deliver(EV_PIN_STATUS, Status(in, in.Byte() % 3), pin, late);
            break;
        }
        case 6:  // careless: a host that ignores sleep, or opens again
            if (in.Byte() & 1)
                h.Advance(1 + in.Byte() % h.length, true);
            else
                h.Dispatch(MD_OPEN);
            break;
        case 7: {  // careless: a process call of no samples or fewer
            const int32_t n = -int32_t(in.Byte() % 3) * int32_t(in.Byte());
            const int32_t start = kLevel == HOSTILE ? int32_t(in.Word()) : int32_t(h.pos);
            h.Process(start, n);
            break;
        }
        case 8: {  // hostile: a status event for a pin that does not exist
            const int32_t n = h.count == kNoCallback || h.count < 0 ? 0
                              : h.count > kPins                    ? kPins
                                                                   : h.count;
            const int32_t bad[] = {-1, n, n + 1, kPins, INT32_MIN, INT32_MAX, int32_t(in.Word())};
            int32_t pin = bad[in.Byte() % 7];
            if (pin >= 0 && pin < n) pin = -1 - pin;
            FUZZ_CHECK(h.Deliver(EV_PIN_STATUS, Status(in, ST_STREAMING), pin) == 0, pin);
            break;
        }
        default: {  // hostile: null pointers, unknown opcodes and event types
            HostileCall(h.r, in, h.clock);
            FUZZ_CHECK(h.Look() == 0);
            int32_t answer = 1;
            Call([&] { answer = library.GetModuleProperties(int32_t(in.Byte()) - 1, nullptr); });
            FUZZ_CHECK(answer == 0, answer);
            break;
        }
        }
    }
    h.Advance(h.length - h.pos, false);
    Call([&] { h.inst->Close(); });
    h.Look();
    CheckNoBreach(h.inst->Breaches());
    return 0;
}

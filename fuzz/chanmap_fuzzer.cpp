// Boundary fuzzer for chanmap: the fuzz input is a host's script (pin count, then MIDI, table
// and switch changes, process calls, GUI opcodes and, by level, mistakes and abuse).
//
// Checked on every step: no crash, no sanitizer report; each MIDI input gives at most one
// message, on "MIDI Out", at the input's clock, with only the low four bits changed, and exactly
// the one the table and the switch call for (none without "MIDI Out"); no stream status is ever
// sent; an event for a pin that does not exist makes no host call but the clock question of the
// development assertions, and an event before Open makes none at all; the floating-point mode
// is unchanged by every call.
//
// chanmap keeps its development assertions, which stop it, as they should, when the host breaks
// its side of the contract in the ways they name: an event whose time stamp is not the current
// clock, MIDI sent into the past (only a host whose clock moves during a call can cause it), a
// description record that arrives with flags breaking the pin-flag rule. No level generates
// those inputs: every event carries the current clock, the clock never moves during a call, and
// every description record is cleared first (or null). Any abort here is therefore a finding.
#include "fuzz_host.h"

namespace {

using namespace fuzz;

enum { kMidiIn = 16, kMidiOut = 17, kActive = 18, kPins = 19 };

struct Sent {
    int32_t pin;
    uint32_t clock;
    int32_t message;
};

struct Host {
    int32_t count = kPins;
    SEModuleRecord* r = nullptr;
    SEGuiRecord* gui = nullptr;
    int16_t* variables[kPins] = {};
    int16_t table[16];      // what the module's table holds: the host's values, or its defaults
    int16_t active = 1;
    uint32_t clock = 0;
    long calls = 0;         // host calls but the clock question
    int sent_count = 0;
    Sent sent = {};

    bool Callback() const { return count != kNoCallback; }
    int32_t Bound() const { return !Callback() ? kPins : count < 0 ? 0 : count > kPins ? kPins : count; }
    // The clock the object reads: the host's, or 0 without a callback.
    uint32_t Now() const { return Callback() ? clock : 0; }

    static int32_t SE_CALL OnCall(SEModuleRecord* record, int32_t opcode, int32_t index,
                                  int32_t value, void* pointer, float option) {
        Host* h = reinterpret_cast<Host*>(uintptr_t(uint32_t(record->host_handle)));
        FUZZ_CHECK(option == 0.0f);
        if (opcode == HC_GET_SAMPLE_CLOCK) return int32_t(h->clock);
        ++h->calls;
        switch (opcode) {
        case HC_SEND_MIDI:
            ++h->sent_count;
            h->sent = {index, uint32_t(uintptr_t(pointer)), value};
            return 0;
        case HC_SLEEP: return 0;
        case HC_GET_TOTAL_PIN_COUNT: return h->count;
        case HC_PROCESS_FUNCTION_CHANGED: return 0;
        default: Fail("chanmap asked the host for something it never needs", opcode);
        }
    }

    void Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0) {
        Call([&] { r->dispatcher(r, opcode, index, value, nullptr, 0.0f); });
    }
    void Deliver(int32_t type, int32_t value, int32_t pin, uint16_t extra = 0) {
        SEEvent e = Event(Now(), type, value, Pointer(uint32_t(pin)), extra);
        Call([&] { r->event_function(r->object, &e); });
    }

    // A list value written by the host into the pin's variable; the module keeps its own
    // defaults for pins the host never bound.
    void SetList(int32_t pin, int16_t value, bool tell) {
        if (pin >= Bound()) return;
        *variables[pin] = value;
        if (pin < 16) table[pin] = value;
        if (pin == kActive) active = value;
        if (tell) Deliver(EV_PIN_STATUS, ST_ONCE, pin);
    }

    // One message into "MIDI In", and exactly what the table says must come out.
    void Midi(int32_t word, uint16_t extra) {
        bool out = Callback() && count > kMidiOut;
        int32_t expected = word;
        if (out && active != 0 && (word & 0xF0) != 0xF0) {
            const int16_t e = table[word & 0x0F];
            if (e < 0 || e > 15)
                out = false;
            else
                expected = (word & ~0x0F) + e;
        }
        sent_count = 0;
        Deliver(EV_MIDI, word, kMidiIn, extra);
        FUZZ_CHECK(sent_count == (out ? 1 : 0), sent_count);
        if (!out) return;
        FUZZ_CHECK(sent.pin == kMidiOut, sent.pin);
        FUZZ_CHECK(sent.clock == clock, long(sent.clock), long(clock));
        FUZZ_CHECK(((sent.message ^ word) & ~0x0F) == 0, word, sent.message);
        FUZZ_CHECK(sent.message == expected, expected, sent.message);
    }
};

// A list value: one the list offers (first, first + 1, ... legit_range values), or now and
// then (from careless on) any 16-bit value. Every level reads the same bytes.
int16_t ListValue(Reader& in, int16_t legit_range, int16_t first) {
    const uint8_t odd_one = in.Byte();
    const int16_t raw = in.Short();
    if (kLevel == LEGIT || (odd_one & 3) != 0) return int16_t(first + uint16_t(raw) % legit_range);
    return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Host h;
    h.count = PinCount(in.Byte(), kPins);
    const uint8_t flags = kLevel >= CARELESS ? in.Byte() : (in.Byte(), 0);
    for (int16_t n = 0; n < 16; ++n) h.table[n] = n;

    const sehost::Library& library = Library(PLUGIN_LIBRARY);
    const int32_t handle = int32_t(uint32_t(reinterpret_cast<uintptr_t>(&h)));
    Call([&] {
        h.r = static_cast<SEModuleRecord*>(library.MakeModule(
            0, OT_DSP_MODULE, h.Callback() ? &Host::OnCall : nullptr, handle));
        h.gui = static_cast<SEGuiRecord*>(library.MakeModule(0, OT_GUI_OBJECT, nullptr, handle));
    });
    FUZZ_CHECK(h.r != nullptr && h.gui != nullptr);

    for (int32_t d = 0; d < 64; ++d) {
        SEPinProperties p;
        memset(&p, 0, sizeof p);
        int32_t described = 0;
        Call([&] { described = h.r->dispatcher(h.r, MD_DESCRIBE_PIN, d, 0, &p, 0.0f); });
        if (!described) {
            FUZZ_CHECK(d == kPins, d);
            break;
        }
        FUZZ_CHECK(d < kPins, d);
        FUZZ_CHECK((p.datatype == DT_ENUM) == (p.variable_address != nullptr), d);
        h.variables[d] = static_cast<int16_t*>(p.variable_address);
    }
    for (int32_t p = 0; p < 16; ++p) h.SetList(p, int16_t(p), false);
    h.SetList(kActive, 1, false);
    Call([&] { h.gui->dispatcher(h.gui, GD_OPEN, 1, 0, nullptr, 0.0f); });

    if (flags & 1) {  // events before Open: nothing may reach the host, not even the clock
        const long calls = h.calls;
        const uint32_t clock = h.clock;
        h.clock = 12345;  // a clock question would show in the time stamp check
        SEEvent midi = Event(0, EV_MIDI, 0x00643C90, Pointer(kMidiIn));
        SEEvent status = Event(0, EV_PIN_STATUS, ST_ONCE, Pointer(0));
        Call([&] { h.r->event_function(h.r->object, &midi); });
        Call([&] { h.r->event_function(h.r->object, &status); });
        FUZZ_CHECK(h.calls == calls && h.sent_count == 0);
        h.clock = clock;
    }
    h.Dispatch(MD_OPEN);
    if (flags & 2) h.Dispatch(MD_OPEN);

    // Ops 0-5 are a legit host's, 6-8 a careless one's, 9-10 abuse; a level folds the ops above
    // it onto its own.
    const int ops = kLevel == LEGIT ? 6 : kLevel == CARELESS ? 9 : 11;
    for (int step = 0; step < 300 && in.More(); ++step) {
        int op = in.Byte() % 11;
        if (op >= ops) op %= ops;
        switch (op) {
        case 0:
        case 1: {  // a message, any word at all
            const int32_t word = int32_t(in.Word());
            h.Midi(word, uint16_t(in.Byte()));
            break;
        }
        case 2: {  // a table entry: "OFF" or a channel
            const int32_t pin = in.Byte() % 16;
            h.SetList(pin, ListValue(in, 17, -1), in.Byte() & 1);
            break;
        }
        case 3: h.SetList(kActive, ListValue(in, 2, 0), in.Byte() & 1); break;
        case 4: {  // a block: the process function asks for sleep
            const int32_t n = 1 + in.Byte();
            Call([&] { h.r->process_function(h.r->object, 0, n); });
            h.clock += uint32_t(n);
            break;
        }
        case 5: {  // the GUI object: every opcode but close, no pointers
            const int32_t op = in.Byte() % 13;
            const int32_t index = int32_t(in.Word());
            int32_t answer = 0;
            if (op != GD_CLOSE)
                Call([&] { answer = h.gui->dispatcher(h.gui, op, index, index, nullptr, 0.5f); });
            FUZZ_CHECK(answer == 0, op, answer);
            break;
        }
        case 6: {  // careless: a bare status, any code, on a pin that exists
            const int32_t pin = in.Byte() % kPins;
            static const int32_t statuses[] = {ST_STATIC, ST_ONCE, ST_STREAMING, 3, -1, INT32_MIN};
            if (pin < h.Bound()) h.Deliver(EV_PIN_STATUS, statuses[in.Byte() % 6], pin);
            break;
        }
        case 7: h.Dispatch(MD_OPEN); break;  // careless: opened again
        case 8: {  // careless: process calls of no samples or fewer
            const int32_t n = -int32_t(in.Byte());
            Call([&] { h.r->process_function(h.r->object, int32_t(in.Word()), n); });
            break;
        }
        case 9: {  // hostile: a status event for a pin that does not exist
            const int32_t n = h.Callback() ? (h.count < 0 ? 0 : h.count > kPins ? kPins : h.count) : 0;
            const int32_t bad[] = {-1, n, n + 1, kPins, INT32_MIN, INT32_MAX, int32_t(in.Word())};
            int32_t pin = bad[in.Byte() % 7];
            if (pin >= 0 && pin < n) pin = -1 - pin;
            const long calls = h.calls;
            h.Deliver(EV_PIN_STATUS, ST_STREAMING, pin);
            FUZZ_CHECK(h.calls == calls, pin);
            break;
        }
        default: {  // hostile: null pointers, unknown opcodes and event types
            HostileCall(h.r, in, h.Now());
            int32_t answer = 1;
            Call([&] { answer = library.GetModuleProperties(int32_t(in.Byte()) - 1, nullptr); });
            FUZZ_CHECK(answer == 0, answer);
            Call([&] { answer = h.gui->dispatcher(nullptr, GD_CLOSE, 0, 0, nullptr, 0.0f); });
            FUZZ_CHECK(answer == 0, answer);
            break;
        }
        }
    }
    int32_t closed = 0;
    Call([&] { closed = h.gui->dispatcher(h.gui, GD_CLOSE, 0, 0, nullptr, 0.0f); });
    FUZZ_CHECK(closed == 1);
    h.Dispatch(MD_CLOSE);
    return 0;
}

// Boundary fuzzer for chanmap: the fuzz input is a host's script (pin count, then MIDI, table
// and switch changes, process calls, GUI opcodes and, by level, mistakes and abuse).
//
// Checked on every step: no crash, no sanitizer report, no breach the stand-in host finds; each
// MIDI input gives at most one message, on "MIDI Out", at the input's clock, with only the low
// four bits changed, and exactly the one the table and the switch call for (none without "MIDI
// Out"); no stream status is ever sent; an event for a pin that does not exist makes no host call but the clock question of the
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

struct Host {
    int32_t count = kPins;  // what the object is told the pin count is, or kNoCallback
    std::unique_ptr<sehost::Instance> inst;
    std::unique_ptr<sehost::GuiInstance> gui;
    SEModuleRecord* r = nullptr;
    int16_t table[16];      // what the module's table holds: the host's values, or its defaults
    int16_t active = 1;
    uint32_t clock = 0;

    bool Callback() const { return count != kNoCallback; }
    // The clock the object reads: the host's, or 0 without a callback.
    uint32_t Now() const { return Callback() ? clock : 0; }

    // What the object asked of the host since the last look, checked; answers how many calls
    // there were besides the clock question.
    size_t Look() {
        size_t n = 0;
        for (const sehost::HostCall& c : inst->Calls()) {
            FUZZ_CHECK(c.option == 0.0f);
            switch (c.opcode) {
            case HC_GET_SAMPLE_CLOCK: continue;
            case HC_SEND_MIDI:
            case HC_SLEEP:
            case HC_GET_TOTAL_PIN_COUNT:
            case HC_PROCESS_FUNCTION_CHANGED: break;
            default: Fail("chanmap asked the host for something it never needs", c.opcode);
            }
            ++n;
        }
        inst->ClearCalls();
        return n;
    }

    size_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0) {
        Call([&] { inst->Dispatch(opcode, index, value); });
        return Look();
    }
    size_t Deliver(int32_t type, int32_t value, int32_t pin, uint16_t extra = 0) {
        Call([&] { inst->Raw().Deliver(Event(Now(), type, value, Pointer(uint32_t(pin)), extra)); });
        return Look();
    }

    // A list value written by the host into the pin's variable; the module keeps its own
    // defaults for pins the host does not keep.
    void SetList(int32_t pin, int16_t value, bool tell) {
        if (!inst->Raw().WriteList(pin, value)) return;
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
        const size_t before = inst->MidiOut().size();
        Deliver(EV_MIDI, word, kMidiIn, extra);
        const size_t sent = inst->MidiOut().size() - before;
        FUZZ_CHECK(sent == (out ? 1u : 0u), long(sent));
        if (!out) return;
        const sehost::MidiMessage& m = inst->MidiOut().back();
        FUZZ_CHECK(m.pin == kMidiOut, m.pin);
        FUZZ_CHECK(m.clock == clock, long(m.clock), long(clock));
        FUZZ_CHECK(((m.message ^ word) & ~0x0F) == 0, word, m.message);
        FUZZ_CHECK(m.message == expected, expected, m.message);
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
    h.inst = MakeInstance(library, h.count, kPins, 64);
    h.r = h.inst->Record();
    FUZZ_CHECK(h.inst->Descriptions().size() == kPins);
    std::string message;
    Call([&] { h.gui = sehost::GuiInstance::Create(library, 0, &message); });
    if (!h.gui) Fail(("the host cannot make the GUI object: " + message).c_str());
    Call([&] { h.gui->Dispatch(GD_OPEN, 1); });

    if (flags & 1) {  // events before Open: nothing may reach the host, not even the clock
        h.inst->Raw().SetClock(12345);  // a clock question would fail the time stamp check
        SEEvent midi = Event(0, EV_MIDI, 0x00643C90, Pointer(kMidiIn));
        SEEvent status = Event(0, EV_PIN_STATUS, ST_ONCE, Pointer(0));
        Call([&] { h.inst->Raw().Deliver(midi); });
        Call([&] { h.inst->Raw().Deliver(status); });
        FUZZ_CHECK(h.inst->Calls().empty() && h.inst->MidiOut().empty());
        h.inst->Raw().SetClock(h.clock);
    }
    Call([&] { h.inst->Open(); });
    h.Look();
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
            Call([&] { h.inst->Raw().Process(0, n); });
            h.Look();
            h.clock += uint32_t(n);
            h.inst->Raw().SetClock(h.clock);
            break;
        }
        case 5: {  // the GUI object: every opcode but close, no pointers
            const int32_t op = in.Byte() % 13;
            const int32_t index = int32_t(in.Word());
            int32_t answer = 0;
            if (op != GD_CLOSE)
                Call([&] { answer = h.gui->Dispatch(op, index, index, nullptr, 0.5f); });
            FUZZ_CHECK(answer == 0, op, answer);
            break;
        }
        case 6: {  // careless: a bare status, any code, on a pin that exists
            const int32_t pin = in.Byte() % kPins;
            static const int32_t statuses[] = {ST_STATIC, ST_ONCE, ST_STREAMING, 3, -1, INT32_MIN};
            if (pin < BoundPins(*h.inst, kPins)) h.Deliver(EV_PIN_STATUS, statuses[in.Byte() % 6], pin);
            break;
        }
        case 7: h.Dispatch(MD_OPEN); break;  // careless: opened again
        case 8: {  // careless: process calls of no samples or fewer
            const int32_t n = -int32_t(in.Byte());
            const int32_t start = int32_t(in.Word());
            Call([&] { h.inst->Raw().Process(start, n); });
            h.Look();
            break;
        }
        case 9: {  // hostile: a status event for a pin that does not exist
            const int32_t n = h.Callback() ? (h.count < 0 ? 0 : h.count > kPins ? kPins : h.count) : 0;
            const int32_t bad[] = {-1, n, n + 1, kPins, INT32_MIN, INT32_MAX, int32_t(in.Word())};
            int32_t pin = bad[in.Byte() % 7];
            if (pin >= 0 && pin < n) pin = -1 - pin;
            FUZZ_CHECK(h.Deliver(EV_PIN_STATUS, ST_STREAMING, pin) == 0, pin);
            break;
        }
        default: {  // hostile: null pointers, unknown opcodes and event types
            HostileCall(h.r, in, h.Now());
            FUZZ_CHECK(h.Look() == 0);
            int32_t answer = 1;
            Call([&] { answer = library.GetModuleProperties(int32_t(in.Byte()) - 1, nullptr); });
            FUZZ_CHECK(answer == 0, answer);
            SEGuiRecord* g = h.gui->Record();
            Call([&] { answer = g->dispatcher(nullptr, GD_CLOSE, 0, 0, nullptr, 0.0f); });
            FUZZ_CHECK(answer == 0, answer);
            break;
        }
        }
    }
    Call([&] { h.gui->Close(); });
    Call([&] { h.inst->Close(); });
    h.Look();
    CheckNoBreach(h.inst->Breaches());
    CheckNoBreach(h.gui->Breaches());
    return 0;
}

// Driving one object: pins and variables, the enumeration bound, the host's answers, event
// splitting, sleep and the record of host calls.
#include <gtest/gtest.h>

#include "sehost/host.h"
#include "tiny_module.h"

using namespace sehost;

namespace {

// The last two fields are the flags and the index of the variable that gets the buffer address. A
// variable index of -1 means the pin has no variable, as in the pins AssignsPinIndicesAndRepeats
// builds.
constexpr TinyPin kIn{DR_IN, DT_FSAMPLE, "In", "10", nullptr, 0, 0};     // streams[0]
constexpr TinyPin kOut{DR_OUT, DT_FSAMPLE, "Out", nullptr, nullptr, 0, 1};  // streams[1]

// A process call is logged with what = -1, start offset in a and sample count in b. The offset
// counts from the start of the block, so clock should equal start_clock + start: Process(44, 84,
// 300, 256) has 256 + 44 = 300.
TinySeen Process(int32_t start, int32_t count, int32_t clock, int32_t start_clock) {
    return {-1, start, count, 0, clock, start_clock, 0.0f};
}
// The expected clock is the stamp itself: while an event is delivered, the host must answer a
// clock query with the event's own time, even in the middle of a block.
TinySeen Event(int32_t type, int32_t value, int32_t pin, uint32_t stamp, int32_t start_clock) {
    return {type, value, pin, stamp, int32_t(stamp), start_clock, 0.0f};
}

// Compares everything but the sample values.
void ExpectSeen(const std::vector<TinySeen>& got, const std::vector<TinySeen>& want) {
    // The loop indexes both lists by the length of got, so unequal lengths must stop here before
    // want is read past its end.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(got[i].what, want[i].what);
        EXPECT_EQ(got[i].a, want[i].a);
        EXPECT_EQ(got[i].b, want[i].b);
        EXPECT_EQ(got[i].stamp, want[i].stamp);
        EXPECT_EQ(got[i].clock, want[i].clock);
        EXPECT_EQ(got[i].start_clock, want[i].start_clock);
    }
}

class HostTest : public ::testing::Test {
protected:
    // The g_tiny_ variables are global and tests overwrite them, so each test starts again from
    // one input, one output and an enumeration that ends. A test that needs other pins must set
    // them before Make, because Create reads the descriptions.
    void SetUp() override {
        g_tiny_pins = {kIn, kOut};
        g_tiny_describe_forever = false;
        g_tiny_describe_calls = 0;
    }
    // Uses EXPECT because a fatal gtest assertion can't be used in a function that returns a
    // value. On failure the caller therefore receives null along with the recorded message.
    std::unique_ptr<Instance> Make(InstanceOptions options = {}) {
        std::string message;
        auto instance = Instance::Create(*library, options, &message);
        EXPECT_NE(instance, nullptr) << message;
        return instance;
    }
    static TinyModule* Tiny(const Instance& i) { return TinyOf(i.Record()); }

    std::unique_ptr<Library> library =
        Library::FromEntryPoints(&TinyGetModuleProperties, &TinyMakeModule);
};

}  // namespace

TEST_F(HostTest, AssignsPinIndicesAndRepeats) {
    const uint32_t UI = IO_UI_COMMUNICATION, BOTH = IO_UI_COMMUNICATION | IO_UI_AND_DSP;
    struct Case {
        const char* what;
        std::vector<uint32_t> flags;  // one stream input without a variable per description
        // Empty and 0 differ. Empty lets the descriptions decide the count, so two plain inputs
        // give 2 pins, while 0 is a real limit that leaves both descriptions at index -1.
        std::optional<int32_t> pin_count;
        int32_t repeats;
        std::vector<int32_t> pin_indices;  // of the descriptions proper
        int32_t count;                     // HC_GET_TOTAL_PIN_COUNT
        int32_t repeated;                  // repeated pins added
        int32_t buffers;                   // pins 0..buffers-1 have buffers, the rest none
    };
    // Repeats are added only when the last description is repeatable and itself holds a pin index.
    // A pin_count above the described pins also makes repeats: 4 with two descriptions adds 4 - 2
    // = 2, although repeats is 0. If the last description can't repeat, the count still reads 4,
    // but pins 2 and 3 have no description and no buffer.
    const Case cases[] = {
        {"GUI pin skipped", {0, UI, 0}, {}, 0, {0, -1, 1}, 2, 0, 2},
        {"GUI and DSP pin kept", {0, BOTH, 0}, {}, 0, {0, 1, 2}, 3, 0, 3},
        {"repeat last", {0, IO_REPEATABLE}, {}, 3, {0, 1}, 5, 3, 5},
        {"repeat needs the last", {IO_REPEATABLE, 0}, {}, 3, {0, 1}, 2, 0, 2},
        {"GUI pin repeats nothing", {0, UI | IO_REPEATABLE}, {}, 2, {0, -1}, 1, 0, 1},
        {"GUI and DSP pin repeats", {0, BOTH | IO_REPEATABLE}, {}, 2, {0, 1}, 4, 2, 4},
        {"count below", {0, 0, 0}, 1, 0, {0, -1, -1}, 1, 0, 1},
        {"count above, no repeat", {0, 0}, 4, 0, {0, 1}, 4, 0, 2},
        {"count above, repeat", {0, IO_REPEATABLE}, 4, 0, {0, 1}, 4, 2, 4},
        {"count zero", {0, 0}, 0, 0, {-1, -1}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_tiny_pins.clear();
        for (uint32_t f : c.flags) g_tiny_pins.push_back({DR_IN, DT_FSAMPLE, "p", nullptr, nullptr, f, -1});
        InstanceOptions options;
        options.pin_count = c.pin_count;
        options.repeats = c.repeats;
        auto instance = Make(options);
        ASSERT_NE(instance, nullptr);
        const auto& descs = instance->Descriptions();
        ASSERT_EQ(descs.size(), c.flags.size() + size_t(c.repeated));
        for (size_t d = 0; d < c.flags.size(); ++d) {
            EXPECT_EQ(descs[d].pin_index, c.pin_indices[d]) << "description " << d;
            EXPECT_FALSE(descs[d].repeated);
        }
        for (size_t d = c.flags.size(); d < descs.size(); ++d) {
            EXPECT_TRUE(descs[d].repeated);
            // Every repeated pin refers back to the last description proper. With two descriptions
            // and three repeats, entries 2, 3 and 4 all carry description_index 1.
            EXPECT_EQ(descs[d].description_index, int32_t(c.flags.size()) - 1);
        }
        EXPECT_EQ(instance->PinCount(), c.count);

        instance->Open();
        const TinyModule* m = Tiny(*instance);
        EXPECT_EQ(m->pin_count_answer, c.count);
        // The object asked for one buffer per counted pin, including counted pins that have no
        // description, so the size follows the count and not the number of descriptions.
        ASSERT_EQ(m->pin_buffers.size(), size_t(std::max(0, c.count)));
        for (int32_t p = 0; p < c.count; ++p) {
            EXPECT_EQ(instance->Pin(p) != nullptr, p < c.buffers) << "pin " << p;
            // The callback returns an int32_t, so the object sees a buffer address cut to 32 bits,
            // and the expected address is cut the same way. For a pin without a buffer both sides
            // are 0.
            EXPECT_EQ(m->pin_buffers[size_t(p)], int32_t(reinterpret_cast<uintptr_t>(instance->Buffer(p))))
                << "pin " << p;
            EXPECT_EQ(instance->Buffer(p) != nullptr, p < c.buffers) << "pin " << p;
        }
    }
}

TEST_F(HostTest, WritesVariablesAtOpen) {
    // The final number picks the variable by datatype: streams[n] for stream pins and lists[n] for
    // enum pins. Negative thus uses streams[2] although it is pin 1, and Mode and Set can reuse 0
    // and 1 without touching the stream variables.
    g_tiny_pins = {kIn,
                   {DR_IN, DT_FSAMPLE, "Negative", "-5", nullptr, 0, 2},
                   {DR_IN, DT_FSAMPLE, "No default", nullptr, nullptr, 0, 3},
                   {DR_IN, DT_ENUM, "Mode", "3", "OFF=-1,A,B,C,D,E", 0, 0},
                   {DR_IN, DT_ENUM, "Set", "3", "A,B,C,D,E", 0, 1}};
    auto instance = Make();
    EXPECT_EQ(instance->Pin(3)->list.size(), 6u);
    // Entries without a number count on from the one before: OFF=-1 makes A 0, B 1, C 2 and D 3.
    // The default "3" is a value and not a position, so it selects D; position 3 would be C with
    // value 2.
    EXPECT_EQ(instance->Pin(3)->list[1].value, 0);
    EXPECT_TRUE(instance->SetListValue(4, 0, 1));  // before Open, at clock 0: the opening value
    EXPECT_FALSE(instance->SetListValue(0, 0, 1));  // not a list pin
    instance->Open();
    const TinyModule* m = Tiny(*instance);
    EXPECT_EQ(m->streams[0], instance->Buffer(0));
    EXPECT_EQ(m->streams[2], instance->Buffer(1));
    EXPECT_EQ(m->streams[3], instance->Buffer(2));
    EXPECT_EQ(m->lists[0], 3);
    EXPECT_EQ(m->lists[1], 1);

    // Stream defaults are volts: "10" is 1.0.
    instance->Run(4);
    EXPECT_EQ(instance->Buffer(0)[3], 1.0f);
    EXPECT_EQ(instance->Buffer(1)[3], -0.5f);
    EXPECT_EQ(instance->Buffer(2)[3], 0.0f);

    // A list value changes at its clock, then the pin hears of it.
    instance->SetListValue(3, 10, -1);
    // The clock stands at 4, so this run covers clocks 4 to 9 and stops just short of the change
    // at 10. The next single sample is the one that applies it.
    instance->Run(6);
    EXPECT_EQ(m->lists[0], 3);
    instance->Run(1);
    EXPECT_EQ(m->lists[0], -1);
    ASSERT_GE(m->seen.size(), 2u);
    // The size check above keeps this subtraction from wrapping below zero. The notice is next to
    // last because the value is written first, then announced, and only then does the object
    // process the sample.
    const TinySeen& notice = m->seen[m->seen.size() - 2];  // then the process call
    EXPECT_EQ(notice.what, EV_PIN_STATUS);
    EXPECT_EQ(notice.a, ST_ONCE);
    EXPECT_EQ(notice.b, 3);
    EXPECT_EQ(notice.stamp, 10u);
}

// Float, integer and flag pins take their values in their own types, at Open and at a clock.
TEST_F(HostTest, WritesValuePinsInTheirOwnTypes) {
    // All three value pins can share index 0 because each datatype has its own variable in the
    // object: real, integer and flag.
    g_tiny_pins = {kIn,
                   {DR_IN, DT_FLOAT, "Real", "2.5", nullptr, 0, 0},
                   {DR_IN, DT_INT, "Integer", "7", nullptr, 0, 0},
                   {DR_IN, DT_BOOL, "Flag", "1", nullptr, 0, 0}};
    auto instance = Make();
    EXPECT_TRUE(instance->SetPinValue(2, 0, -3.75));  // before Open, at clock 0: the opening value
    EXPECT_FALSE(instance->SetPinValue(0, 0, 1));     // a stream pin
    EXPECT_FALSE(instance->SetListValue(1, 0, 1));    // not a list
    instance->Open();
    const TinyModule* m = Tiny(*instance);
    EXPECT_EQ(m->real, 2.5f);
    // Conversion to an integer pin cuts toward zero: -3.75 becomes -3, not -4. The value set
    // before Open also replaces the default "7".
    EXPECT_EQ(m->integer, -3);
    EXPECT_EQ(m->flag, 1);

    instance->SetPinValue(1, 5, -1.25);
    instance->SetPinValue(3, 5, 0.0);
    // Covers clocks 0 to 4, so the values due at 5 must not show yet.
    instance->Run(5);
    EXPECT_EQ(m->real, 2.5f);
    instance->Run(1);
    EXPECT_EQ(m->real, -1.25f);
    EXPECT_EQ(m->flag, 0);
    // Both changes fall on the same clock, and each pin must get its own notice. Filtering on
    // stamp 5 leaves out anything sent at opening.
    int notices = 0;
    for (const TinySeen& s : m->seen)
        if (s.what == EV_PIN_STATUS && s.stamp == 5 && s.a == ST_ONCE && (s.b == 1 || s.b == 3)) ++notices;
    EXPECT_EQ(notices, 2);
}

TEST_F(HostTest, GivesUpOnAnEnumerationThatNeverEnds) {
    g_tiny_describe_forever = true;
    InstanceOptions options;
    options.max_descriptions = 50;
    std::string message;
    EXPECT_EQ(Instance::Create(*library, options, &message), nullptr);
    // The bound is exact: description 50 is still asked for and 51 is not. The message has to name
    // the limit so that a user can tell which option stopped the load.
    EXPECT_EQ(g_tiny_describe_calls, 50);
    EXPECT_NE(message.find("50"), std::string::npos) << message;
    // The object was closed again (a leak would show under the sanitizers).
}

TEST_F(HostTest, AnswersTheHostCalls) {
    auto instance = Make();
    const SEModuleRecord* record = instance->Record();
    // The handle field has 32 bits, so only the low half of the instance's address can be compared
    // in a 64-bit build. Both sides are made unsigned to avoid a sign mismatch.
    EXPECT_EQ(uint32_t(record->host_handle), uint32_t(reinterpret_cast<uintptr_t>(instance.get())));
    instance->Open();
    const TinyModule* m = Tiny(*instance);
    EXPECT_EQ(m->pin_count_answer, 2);

    instance->SendMidi(0, 3, 0x00403C90, 7);
    instance->Run(5);
    // MIDI and statuses the object sent, with the clocks it gave.
    ASSERT_EQ(instance->MidiOut().size(), 1u);
    EXPECT_EQ(instance->MidiOut()[0].pin, 0);
    // The message went in at clock 3 and the object sent it on for 4. The record must keep the
    // clock the object gave, not the one at which the call was made.
    EXPECT_EQ(instance->MidiOut()[0].clock, 4u);
    EXPECT_EQ(instance->MidiOut()[0].message, 0x00403C90);
    ASSERT_EQ(instance->StatusOut().size(), 1u);  // echo of the initial status
    EXPECT_EQ(instance->StatusOut()[0].pin, 1);
    EXPECT_EQ(instance->StatusOut()[0].clock, 0u);
    EXPECT_EQ(instance->StatusOut()[0].status, ST_ONCE);
    EXPECT_EQ(instance->CallsWith(HC_PROCESS_FUNCTION_CHANGED).size(), 1u);
    EXPECT_FALSE(instance->Asleep());
}

TEST_F(HostTest, WorksWithANullCallback) {
    InstanceOptions options;
    options.null_callback = true;
    auto instance = Make(options);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->PinCount(), 2);  // the host still keeps the described pins
    instance->Open();
    // Without a callback the object has no way to ask, so its answer stays 0 while the host's own
    // PinCount is 2.
    EXPECT_EQ(Tiny(*instance)->pin_count_answer, 0);  // but the object hears nothing of them
    instance->Run(20);
    EXPECT_EQ(instance->ProcessCalls(), 1);
    EXPECT_TRUE(instance->Calls().empty());
}

TEST_F(HostTest, SplitsBlocksAtEvents) {
    InstanceOptions options;
    options.block_size = 128;
    auto instance = Make(options);
    instance->Open();
    instance->SetValue(0, 5, 0.5f);
    instance->SendMidi(0, 5, 0x90);
    instance->SetStatus(0, 300, ST_STATIC);
    instance->SetStatus(0, 400, ST_STREAMING);  // at the end of the run: waits for the next
    instance->Run(400);
    EXPECT_EQ(instance->Clock(), 400u);
    const TinyModule* m = Tiny(*instance);
    // Blocks begin at 0, 128, 256 and 384. The events at 5 cut the first into 5 + 123 samples, and
    // the one at 300 cuts the third at offset 300 - 256 = 44. Events with equal clocks keep the
    // order in which they were queued, and the last block has only 400 - 384 = 16 samples.
    ExpectSeen(m->seen, {
        Event(EV_PIN_STATUS, ST_ONCE, 0, 0, 0),  // initial status of the input
        Process(0, 5, 0, 0),
        Event(EV_PIN_STATUS, ST_ONCE, 0, 5, 0),
        Event(EV_MIDI, 0x90, 0, 5, 0),
        Process(5, 123, 5, 0),
        Process(0, 128, 128, 128),
        Process(0, 44, 256, 256),
        Event(EV_PIN_STATUS, ST_STATIC, 0, 300, 256),
        Process(44, 84, 300, 256),
        Process(0, 16, 384, 384),
    });
    EXPECT_EQ(m->seen[0].in0, 1.0f);  // the object reads the new value at the event
    EXPECT_EQ(m->seen[2].in0, 0.5f);

    const std::vector<float>& out = instance->Output(1);
    ASSERT_EQ(out.size(), 400u);
    EXPECT_EQ(out[4], 1.0f);
    EXPECT_EQ(out[5], 0.5f);
    EXPECT_EQ(out[399], 0.5f);

    instance->Run(10);
    // The first ten entries were checked above. A new run opens a new block at the current clock:
    // the block start is 400 with offset 0, and not 384 with offset 16, even though the previous
    // block was cut short.
    ExpectSeen({m->seen.begin() + 10, m->seen.end()}, {
        Event(EV_PIN_STATUS, ST_STREAMING, 0, 400, 400),
        Process(0, 10, 400, 400),
    });
}

TEST_F(HostTest, SendsInitialStatusesAndFollowsSignals) {
    g_tiny_pins = {kIn, kOut, {DR_IN, DT_FSAMPLE, "Second", "0", nullptr, 0, 2}};
    InstanceOptions options;
    options.block_size = 16;
    auto instance = Make(options);
    instance->SendMidi(0, 0, 0x80);  // queued before Open: after the initial statuses
    instance->SetStream(2, 0, [](uint32_t t) { return float(t); });  // before Open: initial
    EXPECT_FALSE(instance->SetValue(1, 0, 1.0f));                    // an output
    instance->Open();
    instance->SetStream(0, 10, [](uint32_t t) { return float(t) * 2.0f; });
    instance->Run(20);
    const TinyModule* m = Tiny(*instance);
    // Initial statuses go out in pin order and skip pin 1, an output. Pin 2 reports streaming
    // because its signal was set before Open; pin 0 still has its constant default and reports
    // ST_ONCE until its signal starts at 10.
    ExpectSeen(m->seen, {
        Event(EV_PIN_STATUS, ST_ONCE, 0, 0, 0),
        Event(EV_PIN_STATUS, ST_STREAMING, 2, 0, 0),
        Event(EV_MIDI, 0x80, 0, 0, 0),
        Process(0, 10, 0, 0),
        Event(EV_PIN_STATUS, ST_STREAMING, 0, 10, 0),
        Process(10, 6, 10, 0),
        Process(0, 4, 16, 16),
    });
    const std::vector<float>& out = instance->Output(1);
    ASSERT_EQ(out.size(), 20u);
    EXPECT_EQ(out[9], 1.0f);
    // A signal is given the run's clock, not the time since it was attached, so the first sample
    // at clock 10 is 20 and not 0.
    for (uint32_t t = 10; t < 20; ++t) EXPECT_EQ(out[t], 2.0f * float(t)) << t;
    EXPECT_EQ(instance->Buffer(2)[3], 19.0f);  // second block: clock 16 + 3
}

// A block source gives the same samples as the per-sample signal, filled a stretch at a time
// (split at events); a sink sees every output sample once, in order, the held ones included.
TEST_F(HostTest, BlockSourceAndOutputSinkFollowTheClock) {
    InstanceOptions options;
    options.block_size = 16;
    auto instance = Make(options);
    std::vector<std::pair<uint32_t, uint32_t>> fills;
    EXPECT_TRUE(instance->SetBlockSource(0, 0, [&](uint32_t clock, float* out, uint32_t n) {
        // Logging each request shows how the host divides the work, which the sample values alone
        // would not reveal.
        fills.push_back({clock, n});
        for (uint32_t i = 0; i < n; ++i) out[i] = float(clock + i);
    }));
    EXPECT_FALSE(instance->SetBlockSource(1, 0, [](uint32_t, float*, uint32_t) {}));  // output
    std::vector<float> sunk;
    uint32_t next = 0;
    EXPECT_TRUE(instance->SetOutputSink(1, [&](uint32_t clock, const float* s, uint32_t n) {
        // Each stretch must begin where the last one ended, so a gap, an overlap or a swapped
        // order fails here at once.
        EXPECT_EQ(clock, next);
        next = clock + n;
        sunk.insert(sunk.end(), s, s + n);
    }));
    EXPECT_FALSE(instance->SetOutputSink(0, [](uint32_t, const float*, uint32_t) {}));  // input
    instance->Open();
    instance->SetValue(0, 20, 0.5f);  // the source ends: a constant from clock 20
    instance->Run(40);
    // The second block starts at 16 but the constant takes over at 20, so only 4 samples are asked
    // for. The source is not called again for clocks 20 to 39.
    EXPECT_EQ(fills, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 16}, {16, 4}}));
    ASSERT_EQ(sunk.size(), 40u);
    EXPECT_EQ(sunk, instance->Output(1));
    EXPECT_EQ(sunk[19], 19.0f);
    EXPECT_EQ(sunk[20], 0.5f);
}

TEST_F(HostTest, SleepsUntilTheNextEventAndPresentsTheBufferAsLeft) {
    InstanceOptions options;
    options.block_size = 100;
    auto instance = Make(options);
    instance->SetStream(0, 0, [](uint32_t t) { return float(t); });
    instance->Open();
    Tiny(*instance)->sleep_after_process = true;
    // The pin is already streaming, but the event still has to wake the object, since any event
    // does so and not just a change of status.
    instance->SetStatus(0, 250, ST_STREAMING);
    instance->Run(300);
    EXPECT_TRUE(instance->Asleep());
    // The block at 100 brings no process call because the object sleeps through it. In the block
    // at 200 it wakes at 250 and is called only from offset 50, so three blocks take two process
    // calls.
    ExpectSeen(Tiny(*instance)->seen, {
        Event(EV_PIN_STATUS, ST_STREAMING, 0, 0, 0),
        Process(0, 100, 0, 0),
        Event(EV_PIN_STATUS, ST_STREAMING, 0, 250, 200),
        Process(50, 50, 250, 200),
    });
    EXPECT_EQ(instance->ProcessCalls(), 2);
    const std::vector<float>& out = instance->Output(1);
    ASSERT_EQ(out.size(), 300u);
    EXPECT_EQ(out[99], 99.0f);
    // Asleep, each place of the buffer shows what the object last wrote there.
    EXPECT_EQ(out[100], 0.0f);
    // Clock 199 is offset 99, last written in the first block. Clock 249 is offset 49, also still
    // from the first block, while clock 250 is the first sample written after waking.
    EXPECT_EQ(out[199], 99.0f);
    EXPECT_EQ(out[249], 49.0f);
    EXPECT_EQ(out[250], 250.0f);
    EXPECT_EQ(out[299], 299.0f);
    // Both sleeps were asked for with a buffer that does not hold one value.
    const std::vector<UnsettledSleep>& unsettled = instance->UnsettledSleeps();
    ASSERT_EQ(unsettled.size(), 2u);
    EXPECT_EQ(unsettled[0].clock, 0u);
    EXPECT_EQ(unsettled[0].pin, 1);
    // The ramp puts 0 at offset 0 and 1 at offset 1, so offset 1 is the first place that differs
    // from the start of the buffer.
    EXPECT_EQ(unsettled[0].offset, 1u);
    EXPECT_EQ(unsettled[1].clock, 250u);
}

TEST_F(HostTest, RecordsEveryHostCall) {
    InstanceOptions options;
    options.block_size = 8;
    auto instance = Make(options);
    instance->Open();
    // Exactly one block, so there is one process call and one pair of clock queries for it. A
    // longer run would add calls to the expected list.
    instance->Run(8);
    struct Want {
        int32_t opcode, index, value;
        uint32_t pointer, clock;
    };
    // The order matters: the first four calls come from opening, where the object asks for the pin
    // count before it asks for each pin's buffer. The rest come from the run, and the status is
    // passed on between the clock queries of the event and those of the process call.
    const Want want[] = {
        {HC_GET_TOTAL_PIN_COUNT, 0, 0, 0, 0},
        {HC_GET_PIN_BUFFER, 0, 0, 0, 0},
        {HC_GET_PIN_BUFFER, 1, 0, 0, 0},
        {HC_PROCESS_FUNCTION_CHANGED, 0, 0, 0, 0},
        {HC_GET_SAMPLE_CLOCK, 0, 0, 0, 0},  // the initial status event
        {HC_GET_BUFFER_START_CLOCK, 0, 0, 0, 0},
        {HC_SET_PIN_STATUS, 1, ST_ONCE, 0, 0},
        {HC_GET_SAMPLE_CLOCK, 0, 0, 0, 0},  // the process call
        {HC_GET_BUFFER_START_CLOCK, 0, 0, 0, 0},
    };
    const auto& calls = instance->Calls();
    // Must be fatal, since the loop reads want by the index of calls.
    ASSERT_EQ(calls.size(), std::size(want));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(calls[i].opcode, want[i].opcode);
        EXPECT_EQ(calls[i].index, want[i].index);
        EXPECT_EQ(calls[i].value, want[i].value);
        EXPECT_EQ(calls[i].pointer, want[i].pointer);
        EXPECT_EQ(calls[i].option, 0.0f);
        EXPECT_EQ(calls[i].clock, want[i].clock);
    }
    EXPECT_EQ(instance->CallsWith(HC_GET_PIN_BUFFER).size(), 2u);

    // The same options are reused with only the recording turned off. The object still has its
    // callback here, unlike in WorksWithANullCallback, so an empty list shows that the option
    // alone stops the record.
    options.record_calls = false;
    auto quiet = Make(options);
    quiet->Open();
    quiet->Run(8);
    EXPECT_TRUE(quiet->Calls().empty());
}

// The host's checks: every defective plug-in is caught with its breach named, a plug-in that
// keeps the contract shows none, and each rule on host calls and descriptions holds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sehost/host.h"
#include "tiny_module.h"

using namespace sehost;

namespace {

// A failed load is reported here with the host's message but still returns null, so callers assert
// on the result before they use it.
std::unique_ptr<Library> Load(const char* path) {
    std::string message;
    auto library = Library::Open(path, nullptr, &message);
    EXPECT_NE(library, nullptr) << message;
    return library;
}

// The rules a list of breaches names, in order.
std::vector<std::string> Rules(const std::vector<Breach>& breaches) {
    // Duplicates stay in, so comparing the result with a list also proves that nothing else was
    // reported.
    std::vector<std::string> rules;
    for (const Breach& b : breaches) rules.push_back(b.rule);
    return rules;
}

TEST(DefectivePlugins, BadMagicIsRefusedAtCreate) {
    auto library = Load(HOST_TEST_BAD_MAGIC_LIBRARY);
    ASSERT_NE(library, nullptr);
    std::string message;
    // No instance exists after a refusal, so the message is the only place where the breach can be
    // read.
    EXPECT_EQ(Instance::Create(*library, {}, &message), nullptr);
    EXPECT_NE(message.find("plug-in breach"), std::string::npos) << message;
    EXPECT_NE(message.find("magic 0x5345507C, not 0x5345507B"), std::string::npos) << message;
}

// Each plug-in runs 64 samples in blocks of 32 with a MIDI message at clock 5 on pin 0, and
// breaks its one rule: nothing else shows.
TEST(DefectivePlugins, EachIsCaughtWithItsBreachNamed) {
    // The MIDI event at clock 5 splits the first block of 32, hence process(0, 5), which covers
    // offsets 0 to 4. Three samples unwritten from clock 2 are therefore 2, 3 and 4, and offset 5
    // is the first one past the span. The message sent into the past carries clock 4, one before
    // the event that caused it.
    const struct {
        const char* library;
        const char* rule;
        uint32_t clock;      // of the first breach
        const char* detail;  // part of its detail
    } cases[] = {
        {HOST_TEST_UNWRITTEN_OUTPUT_LIBRARY, rule::kSpanUnwritten, 0,
         "process(0, 5) on pin 1 \"Out\" left 3 samples unwritten, the first at clock 2"},
        {HOST_TEST_WRITES_OUTSIDE_SPAN_LIBRARY, rule::kWroteOutsideSpan, 0,
         "process(0, 5) on pin 1 \"Out\" wrote 1 samples outside its span, the first at buffer offset 5"},
        {HOST_TEST_MIDI_INTO_PAST_LIBRARY, rule::kMidiIntoThePast, 5,
         "message 0x00403C90 on pin 1 \"MIDI Out\" at clock 4"},
        {HOST_TEST_MIDI_ON_INPUT_LIBRARY, rule::kMidiNotMidiOutput, 5,
         "message 0x00403C90 sent on pin 0 \"MIDI In\", an input of datatype 2"},
    };
    // Each also with its buffers placed (the guards lie around the placed buffer).
    const std::vector<int32_t> placements[] = {{}, {4092, 8}};
    for (const auto& c : cases) {
        // The offsets are bytes within 4096, one per pin. At 4092 only the first float lies before
        // the 4096-byte boundary and the rest follow it, so a buffer that straddles the boundary
        // is covered too.
        for (const auto& offsets : placements) {
            SCOPED_TRACE(std::string(c.library) + (offsets.empty() ? "" : ", placed"));
            auto library = Load(c.library);
            ASSERT_NE(library, nullptr);
            InstanceOptions options;
            options.block_size = 32;
            options.buffer_offsets = offsets;
            std::string message;
            auto instance = Instance::Create(*library, options, &message);
            ASSERT_NE(instance, nullptr) << message;
            for (size_t p = 0; p < offsets.size(); ++p) {
                const float* b = instance->Buffer(int32_t(p));
                // A pin may have no buffer, and then there is no address to check.
                if (b) {
                    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4096, uintptr_t(offsets[p]));
                }
            }
            instance->Open();
            instance->SendMidi(0, 5, 0x00403C90);
            instance->Run(64);
            const auto& breaches = instance->Breaches();
            ASSERT_FALSE(breaches.empty());
            // The defect can repeat in later calls, so the number of breaches is left open. All
            // must name the one rule, but only the first has its clock and detail compared.
            for (const Breach& b : breaches) EXPECT_EQ(b.rule, c.rule) << FormatBreaches(breaches);
            EXPECT_EQ(breaches[0].clock, c.clock);
            EXPECT_NE(breaches[0].detail.find(c.detail), std::string::npos) << breaches[0].detail;
        }
    }
}

// What the unwritten span shows: NaN, not the samples of an earlier call.
TEST(DefectivePlugins, UnwrittenSpanReadsNaN) {
    auto library = Load(HOST_TEST_UNWRITTEN_OUTPUT_LIBRARY);
    ASSERT_NE(library, nullptr);
    InstanceOptions options;
    options.block_size = 8;
    auto instance = Instance::Create(*library, options);
    ASSERT_NE(instance, nullptr);
    instance->Open();
    instance->Run(16);
    const std::vector<float>& out = instance->Output(1);
    ASSERT_EQ(out.size(), 16u);
    // In each block of 8 the plug-in fills just the first half, so samples 4 to 7 and 12 to 15
    // must be NaN. The other samples must not be, which shows that the poison does not leak into
    // written output.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(std::isnan(out[i]), i % 8 >= 4) << i;

    // Without poisoning (benchmarks) the host checks no span.
    options.poison_outputs = false;
    // The same plug-in still leaves its samples unwritten, so an empty list here means that the
    // check is off, not that the output is complete.
    auto quiet = Instance::Create(*library, options);
    quiet->Open();
    quiet->Run(16);
    EXPECT_TRUE(quiet->Breaches().empty()) << FormatBreaches(quiet->Breaches());
}

// Runs the tiny module inside the test program with three pins: 0 a stream input, 1 a stream
// output, 2 a MIDI output, which makes 3 the first unknown index. The pins sit in a global that is
// refilled before each test, so a test may replace them as long as it does so before
// Instance::Create.
class HostRules : public ::testing::Test {
protected:
    void SetUp() override {
        g_tiny_pins = {{DR_IN, DT_FSAMPLE, "In", "10", nullptr, 0, 0},
                       {DR_OUT, DT_FSAMPLE, "Out", nullptr, nullptr, 0, 1},
                       {DR_OUT, DT_MIDI, "MIDI Out", nullptr, nullptr, 0, -1}};
    }
    std::unique_ptr<Library> library =
        Library::FromEntryPoints(&TinyGetModuleProperties, &TinyMakeModule);
};

// The tiny object keeps the contract: a run with streams, MIDI and statuses shows nothing.
TEST_F(HostRules, AnObjectThatKeepsTheContractShowsNoBreach) {
    auto instance = Instance::Create(*library);
    ASSERT_NE(instance, nullptr);
    instance->Open();
    instance->SetStream(0, 10, [](uint32_t c) { return float(c); });
    instance->SendMidi(2, 20, 0x90);
    instance->Run(3000);
    // The input follows the clock from 10 on and the object passes it through, so sample 2999 must
    // read 2999, a value that a float holds exactly.
    EXPECT_EQ(instance->Output(1)[2999], 2999.0f);
    EXPECT_TRUE(instance->Breaches().empty()) << FormatBreaches(instance->Breaches());
}

// Host calls as the object would make them, at host clock 10.
TEST_F(HostRules, HostCallsAreChecked) {
    // Pin indexes refer to the fixture's three pins. A clock equal to the host's 10 or later is
    // allowed, and 9 is already the past. Each faulty row breaks a single rule, because the whole
    // list of breaches is compared.
    const struct {
        int32_t opcode, index, value;
        uint32_t clock;    // the pointer word
        const char* rule;  // null: none
    } cases[] = {
        {HC_SET_PIN_STATUS, 1, ST_ONCE, 10, nullptr},
        {HC_SET_PIN_STATUS, 1, ST_ONCE, 11, nullptr},
        {HC_SET_PIN_STATUS, 0, ST_ONCE, 10, rule::kStatusOnInput},
        {HC_SET_PIN_STATUS, 1, ST_ONCE, 9, rule::kStatusIntoThePast},
        {HC_SET_PIN_STATUS, 3, ST_ONCE, 10, rule::kUnknownPin},
        {HC_SET_PIN_STATUS, 2, ST_ONCE, 10, rule::kStatusNotStream},  // the MIDI output
        {HC_SEND_MIDI, 2, 0x90, 10, nullptr},
        {HC_SEND_MIDI, 0, 0x90, 10, rule::kMidiNotMidiOutput},  // a stream input
        {HC_SEND_MIDI, 1, 0x90, 10, rule::kMidiNotMidiOutput},  // a stream output
        {HC_SEND_MIDI, 2, 0x90, 9, rule::kMidiIntoThePast},
        {HC_SEND_MIDI, -1, 0x90, 10, rule::kUnknownPin},
        {HC_GET_PIN_BUFFER, 3, 0, 0, rule::kUnknownPin},
        {HC_GET_BUFFER_START_CLOCK, 0, 0, 0, nullptr},
        {HC_SLEEP, 0, 0, 0, nullptr},
        {5, 0, 0, 0, rule::kUnknownOpcode},
        {-1, 0, 0, 0, rule::kUnknownOpcode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index
                                        << " clock " << c.clock);
        // A fresh instance for each row keeps the breaches of one call out of the next row's list.
        auto instance = Instance::Create(*library);
        instance->Open();
        instance->Raw().SetClock(10);
        // The host call has no clock parameter, so the clock travels in the pointer argument. It
        // is widened to uintptr_t first to match the pointer's size before the cast.
        instance->OnHostCall(c.opcode, c.index, c.value,
                             reinterpret_cast<void*>(uintptr_t(c.clock)), 0.0f);
        EXPECT_EQ(Rules(instance->Breaches()),
                  c.rule ? std::vector<std::string>{c.rule} : std::vector<std::string>{});
        if (c.rule) {
            // A breach is stamped with the host's clock, not the one in the call: a status sent
            // for clock 9 is still reported at 10.
            EXPECT_EQ(instance->Breaches()[0].clock, 10u);
        }
    }
}

// Only process_function may change; any other word is reported once, at the next block. The
// check holds with the benchmarks' options too (nothing poisoned, captured or recorded), where
// a block does the least around the call.
TEST_F(HostRules, RecordWordsThatNeverChange) {
    // Each of these options takes work away from a block, and the record check must not depend on
    // any of them.
    InstanceOptions lean;
    lean.poison_outputs = false;
    lean.capture_output = false;
    lean.record_calls = false;
    for (const InstanceOptions& options : {InstanceOptions{}, lean}) {
        SCOPED_TRACE(options.poison_outputs ? "default options" : "benchmark options");
        auto instance = Instance::Create(*library, options);
        instance->Open();
        // Moves the clock to 10 before the record is touched, so the clock of the breaches shows
        // when the change was noticed. The empty list that follows proves that the record was
        // accepted until then.
        instance->Run(10);
        EXPECT_TRUE(instance->Breaches().empty()) << FormatBreaches(instance->Breaches());
        instance->Record()->version = 2;
        instance->Record()->reserved32[3] = 1;
        instance->Run(3000);
        // Two words were changed, so two entries are expected, version before reserved32, and 3000
        // further samples must not add a repeat.
        ASSERT_EQ(Rules(instance->Breaches()),
                  (std::vector<std::string>{rule::kRecordChanged, rule::kRecordChanged}));
        EXPECT_EQ(instance->Breaches()[0].clock, 10u);
        EXPECT_NE(instance->Breaches()[0].detail.find("version"), std::string::npos);
        EXPECT_NE(instance->Breaches()[1].detail.find("reserved32"), std::string::npos);
    }
}

TEST_F(HostRules, CallsFromAnotherRecordOrAClosedObject) {
    auto instance = Instance::Create(*library);
    // The copy has the same contents at another address, so this call is caught only if the host
    // tells records apart by address.
    SEModuleRecord other = *instance->Record();
    instance->OnHostCall(&other, HC_SLEEP, 0, 0, nullptr, 0.0f);
    instance->Close();
    // Even a plain question for the clock is a breach once the object is closed. The instance
    // itself still exists, and its list of breaches can be read after Close.
    instance->OnHostCall(HC_GET_SAMPLE_CLOCK, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(Rules(instance->Breaches()),
              (std::vector<std::string>{rule::kForeignRecord, rule::kCallWhenClosed}));
}

// Descriptions are judged during Create, so no row needs Open. A list of choices does not belong
// on a stream pin, and an enum input with IO_PATCH_STORE breaks the flag rule. The last two rows
// show what makes that flag acceptable: IO_PRIVATE beside it, or the pin being an output.
TEST_F(HostRules, DescriptionsAreChecked) {
    const struct {
        TinyPin pin;
        const char* rule;
    } cases[] = {
        {{DR_IN, DT_FSAMPLE, "In", nullptr, "A,B", 0, -1}, rule::kForeignField},
        {{DR_IN, DT_ENUM, "List", "0", nullptr, IO_PATCH_STORE, -1}, rule::kPinFlagRule},
        {{DR_IN, DT_ENUM, "List", "0", "A,B", IO_PATCH_STORE | IO_PRIVATE, -1}, nullptr},
        {{DR_OUT, DT_ENUM, "List", "0", "A,B", IO_PATCH_STORE, -1}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin.name);
        // Must come before Create, and replaces all three of the fixture's pins with the one under
        // test.
        g_tiny_pins = {c.pin};
        auto instance = Instance::Create(*library);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(Rules(instance->Breaches()),
                  c.rule ? std::vector<std::string>{c.rule} : std::vector<std::string>{});
    }
}

// A GUI object that calls the host when it opens, with a magic word the test chooses.
SEGuiRecord g_gui;
// The factory and the dispatcher are plain functions without a context argument, so the callback
// has to be kept in a global between making the object and opening it.
SEHostCallback g_gui_callback = nullptr;
uint32_t g_gui_magic = SE_GUI_RECORD_MAGIC;
int32_t SE_CALL CallingGuiDispatch(SEGuiRecord* r, int32_t opcode, int32_t, int32_t, void*,
                                   float) {
    // The callback's type wants a module record, so the GUI record is cast to one. The call
    // happens inside the host's own GD_OPEN dispatch.
    if (opcode == GD_OPEN)
        g_gui_callback(reinterpret_cast<SEModuleRecord*>(r), HC_SLEEP, 0, 0, nullptr, 0.0f);
    // Only closing answers 1; the test relies on GD_OPEN giving 0.
    return opcode == GD_CLOSE ? 1 : 0;
}
// Fills the one static record anew on each call, so only one of these GUI objects can be in use at
// a time. The magic word is read here, which means a test has to set it before
// GuiInstance::Create. Other object types get null.
void* SE_CALL MakeCallingGui(int32_t, int32_t type, SEHostCallback callback, int32_t handle) {
    if (type != OT_GUI_OBJECT) return nullptr;
    g_gui = SEGuiRecord{g_gui_magic, 1, &CallingGuiDispatch, handle, &g_gui, {}};
    g_gui_callback = callback;
    return &g_gui;
}

TEST(GuiRules, TheRecordIsCheckedAndEveryHostCallIsABreach) {
    auto library = Library::FromEntryPoints(&TinyGetModuleProperties, &MakeCallingGui);
    // The wrong word goes first: that Create returns no instance, so the shared record is free for
    // the second attempt.
    g_gui_magic = SE_GUI_RECORD_MAGIC + 1;
    std::string message;
    EXPECT_EQ(GuiInstance::Create(*library, 0, &message), nullptr);
    EXPECT_NE(message.find("plug-in breach"), std::string::npos) << message;
    EXPECT_NE(message.find("magic 0x5345504E"), std::string::npos) << message;

    g_gui_magic = SE_GUI_RECORD_MAGIC;
    auto gui = GuiInstance::Create(*library, 0, &message);
    ASSERT_NE(gui, nullptr) << message;
    EXPECT_EQ(gui->Dispatch(GD_OPEN, 1), 0);
    // The call is recorded as well as reported. HC_SLEEP is accepted from a module in
    // HostCallsAreChecked, so the breach here comes from who calls, not from the opcode.
    ASSERT_EQ(gui->Calls().size(), 1u);
    EXPECT_EQ(gui->Calls()[0].opcode, HC_SLEEP);
    EXPECT_EQ(Rules(gui->Breaches()), std::vector<std::string>{rule::kGuiCalledHost});
}

// Covers the breaches found while reading the module's properties, which have a list of their own
// and need only the library, not an instance.
TEST_F(HostRules, ModulePropertiesKeepTheHostsWords) {
    EXPECT_TRUE(ReadModuleInfo(*library).breaches.empty());
}

}  // namespace

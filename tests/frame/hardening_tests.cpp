// What a careless or hostile host can no longer do to a module through the frame: status events
// for pins that do not exist, events before Open, a second Open, a pin count far beyond the
// descriptions, a clock outside the current buffer, null pointers where the host owes a record.
// A correct host never does any of this; each case used to crash, leak or read out of bounds.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "se/se_plugin.h"
#include "sehost/host.h"
#include "test_module.h"

namespace {

using sehost::HostCall;
using sehost::Instance;
using sehost::InstanceOptions;
using sehost::Library;

TestModule* ModuleOf(SEModuleRecord* r) {
    return static_cast<TestModule*>(static_cast<SEModule_base*>(r->object));
}


class Hardening : public ::testing::Test {
protected:
    void SetUp() override { TestModule::descriptions.clear(); }
    // An object over the stand-in host, opened and run for one sample; its log cleared.
    void Start(std::vector<Desc> descriptions, InstanceOptions o = {}) {
        TestModule::descriptions = std::move(descriptions);
        lib = Library::FromEntryPoints(&getModuleProperties, &makeModule);
        inst = Instance::Create(*lib, o);
        ASSERT_NE(inst, nullptr);
        inst->Open();
        m = ModuleOf(inst->Record());
        inst->Run(1);
        m->log.clear();
        inst->ClearCalls();
    }
    std::unique_ptr<Library> lib;
    std::unique_ptr<Instance> inst;
    TestModule* m = nullptr;
};

// ---- status events for pins that do not exist -------------------------------------------------

struct NoPinCase {
    const char* what;
    int32_t host_count;  // what HC_GET_TOTAL_PIN_COUNT answers
    bool null_callback;
    int32_t index;       // the pin index of the event
};

TEST_F(Hardening, StatusEventsForPinsThatDoNotExistAreIgnored) {
    const NoPinCase cases[] = {
        {"index equal to the count", 2, false, 2},
        {"index past the count", 2, false, 1000},
        {"negative index", 2, false, -1},
        {"most negative index", 2, false, INT_MIN},
        {"largest index", 2, false, INT_MAX},
        {"host counts no pin", 0, false, 0},
        {"host counts a negative number", -4, false, 0},
        {"no callback", 2, true, 0},
        {"count beyond the descriptions, index in the count", 6, false, 4},
    };
    for (const NoPinCase& c : cases) {
        SCOPED_TRACE(c.what);
        InstanceOptions o;
        o.pin_count = c.host_count;
        o.null_callback = c.null_callback;
        Start({{DT_FSAMPLE}, {DT_ENUM}}, o);
        // Without a callback the object's clock reads 0.
        if (c.null_callback) inst->Raw().SetClock(0);
        for (int32_t status : {int32_t(ST_STREAMING), int32_t(ST_ONCE), int32_t(ST_STATIC), 3, -1})
            inst->Raw().DeliverStatus(c.index, status);
        EXPECT_TRUE(m->log.empty()) << m->log.front();
        for (int32_t p = 0; p < m->PinCount(); ++p) EXPECT_EQ(m->GetPin(p)->m_status, ST_STATIC);
    }
}

// Before Open nothing is delivered, and the host is not even asked for its clock.
TEST_F(Hardening, EventsBeforeOpenReachNothing) {
    TestModule::descriptions = {{DT_FSAMPLE}, {DT_MIDI}};
    lib = Library::FromEntryPoints(&getModuleProperties, &makeModule);
    inst = Instance::Create(*lib);
    ASSERT_NE(inst, nullptr);
    SEModuleRecord* r = inst->Record();
    m = ModuleOf(r);
    inst->ClearCalls();
    SEEvent events[] = {
        {0, EV_PIN_STATUS, ST_STREAMING, 0, 0, nullptr},
        {0, EV_MIDI, 0x90, 0, 0, nullptr},
        {0, EV_RUN_FUNCTION, 0, 0, 0, reinterpret_cast<void*>(SE_RUN_FUNCTION(TestModule, Ran))},
    };
    for (SEEvent& e : events) r->event_function(r->object, &e);
    EXPECT_TRUE(m->log.empty());
    EXPECT_EQ(m->runs, 0);
    EXPECT_TRUE(inst->Calls().empty());

    // From Open on they arrive as usual.
    inst->Open();
    m->log.clear();
    for (SEEvent& e : events) r->event_function(r->object, &e);
    EXPECT_EQ(m->log.size(), 3u);
}

// ---- pin counts -------------------------------------------------------------------------------

// A host that keeps the described pins but answers the pin count with what `count` holds
// at the time of the question.
void AnswerCount(Instance& inst, const int32_t& count) {
    inst.Raw().Intercept([&count](const HostCall& c) -> std::optional<int32_t> {
        if (c.opcode == HC_GET_TOTAL_PIN_COUNT) return count;
        return std::nullopt;
    });
}

// Only pins that a description can bind are created: a huge count costs nothing and is quick.
TEST_F(Hardening, HugeCountCreatesOnlyTheDescribedPins) {
    TestModule::descriptions = {{DT_ENUM}, {DT_FSAMPLE}, {DT_ENUM, IO_UI_COMMUNICATION}, {DT_MIDI}};
    lib = Library::FromEntryPoints(&getModuleProperties, &makeModule);
    inst = Instance::Create(*lib);
    ASSERT_NE(inst, nullptr);
    const int32_t count = 0x04000000;
    AnswerCount(*inst, count);
    inst->Open();
    m = ModuleOf(inst->Record());
    ASSERT_EQ(m->PinCount(), 3);
    for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(m->GetPin(p)->m_index, p);
    m->log.clear();
    inst->Raw().DeliverStatus(3, ST_STREAMING);
    EXPECT_TRUE(m->log.empty());
}

// A second Open asks for the count again and replaces the pins; the first array is freed
// (the sanitizer and memcheck runs see a leak otherwise).
TEST_F(Hardening, SecondOpenReplacesThePins) {
    TestModule::descriptions = {{DT_ENUM}, {DT_ENUM}, {DT_ENUM}};
    lib = Library::FromEntryPoints(&getModuleProperties, &makeModule);
    inst = Instance::Create(*lib);
    ASSERT_NE(inst, nullptr);
    int32_t count = 3;
    AnswerCount(*inst, count);
    inst->Open();
    m = ModuleOf(inst->Record());
    const struct {
        int32_t host_count;
        int32_t pins;
    } opens[] = {{3, 3}, {2, 2}, {0, 0}, {-5, 0}, {3, 3}, {0x7FFFFFFF, 3}};
    for (const auto& o : opens) {
        SCOPED_TRACE(o.host_count);
        count = o.host_count;
        inst->Dispatch(MD_OPEN);
        EXPECT_EQ(m->PinCount(), o.pins);
        EXPECT_EQ(m->Pins() == nullptr, o.pins == 0);
        for (int32_t p = 0; p < m->PinCount(); ++p) EXPECT_EQ(m->GetPin(p)->m_module, m);
        m->log.clear();
        inst->Raw().DeliverStatus(0, ST_STREAMING);
        EXPECT_EQ(m->log.size(), o.pins > 0 ? 1u : 0u);
    }
}

// ---- CurrentValue -----------------------------------------------------------------------------

// The stand-in host's buffers hold 16 samples. After 8 samples of a stream the clock is 8 and
// the buffer starts at clock 0: element 8 holds what the host left there (7.0). A host that then
// says the block is shorter, or that sets no sensible block size at all, gets 0.0.
TEST_F(Hardening, CurrentValueOutsideTheBufferAnswersZero) {
    InstanceOptions o;
    o.block_size = 16;
    TestModule::descriptions = {{DT_FSAMPLE, 0, Var::Stream0}};
    lib = Library::FromEntryPoints(&getModuleProperties, &makeModule);
    inst = Instance::Create(*lib, o);
    ASSERT_NE(inst, nullptr);
    inst->SetStream(0, 0, [](uint32_t clock) { return float(clock); });
    inst->Open();
    m = ModuleOf(inst->Record());
    for (int i = 0; i < 16; ++i) inst->Buffer(0)[i] = 7.0f;
    inst->Run(8);
    ASSERT_EQ(inst->Clock(), 8u);
    SEPin* pin = m->GetPin(0);

    const struct {
        int32_t block_size;
        float value;
    } cases[] = {{16, 7.0f}, {9, 7.0f}, {8, 0.0f}, {1, 0.0f}, {0, 0.0f}, {-1, 0.0f}, {INT_MIN, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block_size);
        inst->Dispatch(MD_SET_BLOCK_SIZE, 0, c.block_size);
        EXPECT_EQ(pin->CurrentValue(), c.value);
    }

    // A variable that holds no buffer.
    inst->Dispatch(MD_SET_BLOCK_SIZE, 0, 16);
    m->m_stream0 = nullptr;
    EXPECT_EQ(pin->CurrentValue(), 0.0f);
}

// ---- null pointers ----------------------------------------------------------------------------

TEST_F(Hardening, NullPointersAnswerZeroAndTouchNothing) {
    EXPECT_EQ(getModuleProperties(0, nullptr), 0);
    EXPECT_EQ(getModuleProperties(1, nullptr), 0);

    Start({{DT_ENUM}});
    SEModuleRecord* r = inst->Record();
    m->described.clear();
    EXPECT_EQ(inst->Dispatch(MD_DESCRIBE_PIN, 0, 0, nullptr), 0);
    EXPECT_TRUE(m->described.empty()) << "answered before the module is asked";

    EXPECT_EQ(r->dispatcher(nullptr, MD_CLOSE, 0, 0, nullptr, 0.0f), 0);
    r->event_function(r->object, nullptr);
    r->event_function(nullptr, nullptr);
    SEEvent run = {inst->Clock(), EV_RUN_FUNCTION, 0, 0, 0, nullptr};
    r->event_function(r->object, &run);
    EXPECT_TRUE(m->log.empty());
    EXPECT_EQ(m->runs, 0);

#if SE_FRAME_HAS_GUI
    auto* gui = static_cast<SEGuiRecord*>(makeModule(0, OT_GUI_OBJECT, nullptr, 0));
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->dispatcher(nullptr, GD_CLOSE, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(gui->dispatcher(gui, GD_CLOSE, 0, 0, nullptr, 0.0f), 1);
#endif
}

}  // namespace

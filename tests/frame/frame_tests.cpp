// The frame's behaviour through the host boundary: records, dispatcher, process functions,
// pin creation, events and the GUI object, driven by the stand-in host and by TestModule.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sehost/host.h"
#include "se/se_plugin.h"
#include "test_module.h"

namespace {

using sehost::HostCall;
using sehost::Instance;
using sehost::InstanceOptions;
using sehost::Library;

// Wraps the entry points linked into this program, so the host and the test share one copy of the
// code and its statics. That is why a test can set TestModule::descriptions directly and read
// TestModule::destroyed afterwards.
std::unique_ptr<Library> ThisLibrary() {
    return Library::FromEntryPoints(&getModuleProperties, &makeModule);
}

// Reads four bytes at a byte offset instead of naming a field, so a field that moves inside the
// structure makes a test fail. The memcpy keeps the read valid whatever type the record has.
// Example: Word(r, 8) is the handle given to makeModule.
uint32_t Word(const void* record, int offset) {
    uint32_t w;
    memcpy(&w, static_cast<const char*>(record) + offset, 4);
    return w;
}

// Narrows a pointer to 32 bits, the width of the record words that Word returns, so that the two
// can be compared.
uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Does for function pointers what Addr does for data pointers. It is a template because a record's
// process word and a handle's entry need not have the type of any one signature.
template <class F>
uint32_t FnAddr(F f) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f));
}

// The record holds the object's address as an SEModule_base, which
// ModuleRecordRightAfterMakeModule checks, so the cast goes to the base first and then down to
// TestModule. The result is valid only until MD_CLOSE, which destroys the object.
TestModule* ModuleOf(SEModuleRecord* r) {
    return static_cast<TestModule*>(static_cast<SEModule_base*>(r->object));
}

// The object of this library in the stand-in host, not opened. The tests that need a host
// which answers as they choose go through its raw calls.
std::unique_ptr<Instance> MakeInstance(const Library& library, InstanceOptions o = {}) {
    // Create explains a failure in this string. The check is an EXPECT because gtest's ASSERT
    // macros return without a value and cannot stand in a function that has a result.
    std::string message;
    auto instance = Instance::Create(library, o, &message);
    EXPECT_NE(instance, nullptr) << message;
    return instance;
}

// Ends an object obtained straight from makeModule. The dispatcher destroys the object during this
// call, so neither the record nor a pointer from ModuleOf may be used afterwards.
int32_t Close(SEModuleRecord* r) { return r->dispatcher(r, MD_CLOSE, 0, 0, nullptr, 0.0f); }

// The test module and test GUI keep their settings and counters in statics, because makeModule
// creates the objects and leaves a test no chance to configure one first. This fixture resets
// those statics, so no test sees what an earlier one left.
class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty list means a module without pins. A test that needs pins fills it before the
        // object is opened or asked to describe a pin.
        TestModule::descriptions.clear();
        TestModule::destroyed = 0;
        TestGui::log.clear();
        TestGui::destroyed = 0;
    }
};

// ---- entry points and records -----------------------------------------------------------------

TEST_F(Frame, PropertiesForModuleZero) {
    SEModuleProperties p;
    // The pattern marks bytes that nobody wrote: the words at offsets 12 and 16 must still read
    // 0xABABABAB after the call, which shows that the library leaves them alone.
    memset(&p, 0xAB, sizeof p);
    ASSERT_EQ(getModuleProperties(0, &p), 1);
    EXPECT_STREQ(p.name, "Frame Test");
    EXPECT_STREQ(p.id, "frame_test_id");
    EXPECT_STREQ(p.about, "line one\nline two");
    EXPECT_EQ(p.sdk_version, SE_FRAME_VERSION);
    EXPECT_EQ(Word(&p, 12), 0xABABABABu);
    EXPECT_EQ(Word(&p, 16), 0xABABABABu);
}

TEST_F(Frame, PropertiesForOtherIndicesAreRefused) {
    for (int32_t index : {1, 2, -1}) {
        // A refused index must leave the caller's structure as it was, so a copy taken before the
        // call is compared with it byte by byte.
        SEModuleProperties p, before;
        memset(&p, 0xAB, sizeof p);
        memcpy(&before, &p, sizeof p);
        EXPECT_EQ(getModuleProperties(index, &p), 0);
#if SE_FRAME_VERSION_EVERY_CALL
        // In this configuration the version is written even when the index is refused. It is
        // checked here and then put back to the old value, so that the memcmp below still covers
        // the rest of the structure.
        EXPECT_EQ(p.sdk_version, SE_FRAME_VERSION);
        p.sdk_version = before.sdk_version;
#endif
        EXPECT_EQ(memcmp(&p, &before, sizeof p), 0) << "index " << index;
    }
}

// Only index 0 with a known type yields an object. Whether the GUI type is known depends on
// SE_FRAME_HAS_GUI, so the expected answer for it is computed from that setting.
TEST_F(Frame, MakeModuleAnswersByIndexAndType) {
    struct Case {
        int32_t index, type;
        bool answers;
    } cases[] = {
        {0, OT_DSP_MODULE, true}, {1, OT_DSP_MODULE, false}, {-1, OT_DSP_MODULE, false},
        {0, 3, false},            {0, 0, false},             {0, OT_GUI_OBJECT, SE_FRAME_HAS_GUI != 0},
        {1, OT_GUI_OBJECT, false},
    };
    for (const Case& c : cases) {
        void* r = makeModule(c.index, c.type, nullptr, 0);
        EXPECT_EQ(r != nullptr, c.answers) << "makeModule(" << c.index << ", " << c.type << ")";
        if (!r) continue;
        // The two kinds of record have different layouts, so each must be closed through its own
        // structure and its own opcode. Reading the dispatcher through the wrong type would fetch
        // another word.
        if (c.type == OT_DSP_MODULE) {
            Close(static_cast<SEModuleRecord*>(r));
        } else {
            auto* g = static_cast<SEGuiRecord*>(r);
            g->dispatcher(g, GD_CLOSE, 0, 0, nullptr, 0.0f);
        }
    }
}

// Fixes the record's layout by byte offset, since the host reads it as plain memory. The handles
// include -1 and 0x7FFFFFFF to show that the value is carried through unchanged: -1 reads back as
// 0xFFFFFFFF.
TEST_F(Frame, ModuleRecordRightAfterMakeModule) {
    for (int32_t handle : {0, 77, -1, 0x7FFFFFFF}) {
        SEModuleRecord* r = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, handle));
        ASSERT_NE(r, nullptr);
        TestModule* m = ModuleOf(r);
        EXPECT_EQ(Word(r, 0), 0x5345507Bu);
        // The same word as above, checked in memory order: 0x5345507B is stored with its low byte
        // first, as 7B 50 45 53.
        const unsigned char bytes[4] = {0x7B, 0x50, 0x45, 0x53};
        EXPECT_EQ(memcmp(r, bytes, 4), 0);
        EXPECT_EQ(Word(r, 4), 1u);
        EXPECT_EQ(Word(r, 8), static_cast<uint32_t>(handle));
        EXPECT_EQ(Word(r, 12), Addr(static_cast<SEModule_base*>(m)));
        EXPECT_EQ(Word(r, 16), 0u);
        EXPECT_NE(Word(r, 20), 0u);
        // A new object already has a process function that does nothing, so the word is usable
        // before the module selects one of its own.
        EXPECT_EQ(Word(r, 24), FnAddr(SE_PROCESS_FUNCTION(SEModule_base, ProcessNothing).entry));
        EXPECT_NE(Word(r, 28), 0u);
        // The words at offsets 32, 36, 40 and 44 must be zero.
        for (int off = 32; off < 48; off += 4) EXPECT_EQ(Word(r, off), 0u) << off;
        Close(r);
    }
}

TEST_F(Frame, TwoObjectsHaveSeparateRecords) {
    // Both objects get the same handle, 5, so the records can differ only because each object has
    // its own. The dispatcher, in contrast, is one function for both.
    auto* a = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, 5));
    auto* b = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, 5));
    EXPECT_NE(a, b);
    EXPECT_NE(a->object, b->object);
    EXPECT_EQ(a->dispatcher, b->dispatcher);
    Close(a);
    Close(b);
    EXPECT_EQ(TestModule::destroyed, 2);
}

// ---- dispatcher ---------------------------------------------------------------------------------

TEST_F(Frame, DispatcherOpcodes) {
    // Each row sends one opcode to a fresh object and gives the whole visible result: answer,
    // hooks called, sample rate and block size. Arguments an opcode should ignore hold misleading
    // values. MD_SET_SAMPLE_RATE gets value 96000 and option 48000, and 48000 must win;
    // MD_SET_BLOCK_SIZE gets index 7, value 256 and option 9, and 256 must win. MD_CUSTOM hands on
    // the value before the index, hence "9 4".
    struct Case {
        const char* what;
        int32_t opcode, index, value;
        float option;
        int32_t answer;
        std::vector<std::string> log;
        float rate;
        int32_t block;
    } cases[] = {
        {"notify 0", MD_NOTIFY, 0, 0, 0.f, 0, {"Notify"}, 44100.f, 1024},
        {"notify -3", MD_NOTIFY, -3, 0, 0.f, 0, {"Notify"}, 44100.f, 1024},
        {"notify 5", MD_NOTIFY, 5, 0, 0.f, 0, {"Notify", "NotifyWithIndex 5"}, 44100.f, 1024},
        {"rate from option", MD_SET_SAMPLE_RATE, 3, 96000, 48000.f, 0, {}, 48000.f, 1024},
        {"block from value", MD_SET_BLOCK_SIZE, 7, 256, 9.f, 0, {}, 44100.f, 256},
        {"custom", MD_CUSTOM, 4, 9, 0.f, 0, {"CustomCall 9 4 null"}, 44100.f, 1024},
        {"open without pins", MD_OPEN, 0, 0, 0.f, 0, {}, 44100.f, 1024},
    };
    // A rate of 44100 and a block size of 1024 are what an object starts with, so rows that show
    // them also prove that their opcode left both alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* r = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, 0));
        TestModule* m = ModuleOf(r);
        EXPECT_EQ(r->dispatcher(r, c.opcode, c.index, c.value, nullptr, c.option), c.answer);
        EXPECT_EQ(m->log, c.log);
        EXPECT_EQ(m->SampleRate(), c.rate);
        EXPECT_EQ(m->BlockSize(), c.block);
        Close(r);
    }
}

TEST_F(Frame, UnknownOpcodesAnswerZeroAndChangeNothing) {
    auto* r = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, 0));
    TestModule* m = ModuleOf(r);
    SEModuleRecord before;
    memcpy(&before, r, sizeof before);
    // Numbers the dispatcher does not handle, some of them lying between handled ones. The
    // arguments are non-zero so that a stray write to the record, the rate or the block size would
    // show.
    for (int32_t op : {4, 5, 7, 9, 10, 11, 14, 15, 100, -1}) {
        EXPECT_EQ(r->dispatcher(r, op, 1, 2, nullptr, 3.0f), 0) << op;
    }
    EXPECT_EQ(memcmp(r, &before, sizeof before), 0);
    EXPECT_TRUE(m->log.empty());
    EXPECT_EQ(m->SampleRate(), 44100.0f);
    EXPECT_EQ(m->BlockSize(), 1024);
    Close(r);
}

TEST_F(Frame, CloseRunsCloseThenDestroys) {
    auto* r = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, 0));
    // The answer 1 comes back although the object is already gone. The count of destroyed objects
    // is a static for the same reason: there is no object left to ask.
    EXPECT_EQ(Close(r), 1);
    EXPECT_EQ(TestModule::destroyed, 1);
}

TEST_F(Frame, DescribePinAnswersWhatTheModuleAnswers) {
    // Two descriptions, the second bound to a member. Index 1 therefore answers 1 with the address
    // of that member in this very object, and index 2, one past the end, answers 0, which is how a
    // caller finds where the descriptions stop.
    TestModule::descriptions = {{DT_FSAMPLE}, {DT_ENUM, 0, Var::Enum0}};
    auto* r = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, 0));
    SEPinProperties p;
    memset(&p, 0, sizeof p);
    EXPECT_EQ(r->dispatcher(r, MD_DESCRIBE_PIN, 1, 0, &p, 0.f), 1);
    EXPECT_EQ(p.datatype, DT_ENUM);
    EXPECT_EQ(p.variable_address, &ModuleOf(r)->m_enum0);
    EXPECT_EQ(r->dispatcher(r, MD_DESCRIBE_PIN, 2, 0, &p, 0.f), 0);
    Close(r);
}

// All objects share one information block, and each request points it at the object that was
// asked. After the request to b, the block that ia points at describes b, so a caller must use the
// handle address before it asks another object.
TEST_F(Frame, ProcessFunctionInfoIsOneBlockPerLibrary) {
    auto* a = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, 0));
    auto* b = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, 0));
    auto info_of = [](SEModuleRecord* r) {
        // The dispatcher can answer only an int32_t, so the block's address travels in it and is
        // turned back into a pointer here.
        int32_t answer = r->dispatcher(r, MD_PROCESS_FUNCTION_INFO, 0, 0, nullptr, 0.f);
        return reinterpret_cast<SEProcessFunctionInfo*>(static_cast<intptr_t>(answer));
    };
    SEProcessFunctionInfo* ia = info_of(a);
    ASSERT_NE(ia, nullptr);
    EXPECT_EQ(ia->kind, 1);
    EXPECT_EQ(ia->handle_size, 4 * SE_FRAME_HANDLE_WORDS);
    EXPECT_EQ(ia->handle_address, &ModuleOf(a)->ProcessFunction());
    EXPECT_EQ(ia->reserved12, 0);
    SEProcessFunctionInfo* ib = info_of(b);
    EXPECT_EQ(ib, ia);
    EXPECT_EQ(ib->handle_address, &ModuleOf(b)->ProcessFunction());
    // The handle: entry word, then zero words.
    const uint32_t* words = static_cast<const uint32_t*>(ib->handle_address);
    // The first word of the handle must agree with the record's own process word at offset 24,
    // since the host may take the function from either place.
    EXPECT_EQ(words[0], Word(b, 24));
    for (int i = 1; i < SE_FRAME_HANDLE_WORDS; ++i) EXPECT_EQ(words[i], 0u);
    Close(a);
    Close(b);
}

// ---- process functions ------------------------------------------------------------------------

TEST_F(Frame, SetProcessFunctionTellsTheHostOnlyOfAChange) {
    auto lib = ThisLibrary();
    auto inst = MakeInstance(*lib);
    SEModuleRecord* r = inst->Record();
    TestModule* m = ModuleOf(r);
    uint32_t seen_entry = 0;
    inst->Raw().Intercept([&](const HostCall& c) -> std::optional<int32_t> {
        if (c.opcode == HC_PROCESS_FUNCTION_CHANGED) seen_entry = FnAddr(r->process_function);
        return std::nullopt;
    });
    const SEProcessFunctionHandle a = SE_PROCESS_FUNCTION(TestModule, ProcessA);
    const SEProcessFunctionHandle b = SE_PROCESS_FUNCTION(TestModule, ProcessB);

    m->SetProcessFunction(a);
    ASSERT_EQ(inst->Calls().size(), 1u);
    EXPECT_EQ(inst->Calls()[0].opcode, HC_PROCESS_FUNCTION_CHANGED);
    EXPECT_EQ(seen_entry, FnAddr(a.entry));  // the record already held it when the host heard
    // Selecting the function that is already selected must not reach the host, so the number of
    // calls stays at one until b is chosen.
    m->SetProcessFunction(a);
    EXPECT_EQ(inst->Calls().size(), 1u);
    m->SetProcessFunction(b);
    EXPECT_EQ(inst->Calls().size(), 2u);
    EXPECT_EQ(seen_entry, FnAddr(b.entry));

    // The record's word calls the member function on the object.
    inst->Raw().Process(0, 16);
    EXPECT_EQ(m->log, std::vector<std::string>{"ProcessB"});
    EXPECT_TRUE(inst->Breaches().empty()) << sehost::FormatBreaches(inst->Breaches());
}

// An object made with a null callback has nobody to tell, yet its record must still change.
// CallHost answers 0 in that state, so the sample clock and the pin count both read as 0.
TEST_F(Frame, SetProcessFunctionWithoutCallbackStillUpdatesTheRecord) {
    auto* r = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, 0));
    TestModule* m = ModuleOf(r);
    const SEProcessFunctionHandle a = SE_PROCESS_FUNCTION(TestModule, ProcessA);
    m->SetProcessFunction(a);
    EXPECT_EQ(FnAddr(r->process_function), FnAddr(a.entry));
    EXPECT_EQ(m->CallHost(HC_GET_SAMPLE_CLOCK), 0);
    EXPECT_EQ(m->CallHost(HC_GET_TOTAL_PIN_COUNT), 0);
    Close(r);
}

TEST_F(Frame, HandlesDifferingInALaterWordAreDifferent) {
    auto lib = ThisLibrary();
    auto inst = MakeInstance(*lib);
    TestModule* m = ModuleOf(inst->Record());
    SEProcessFunctionHandle h = SE_PROCESS_FUNCTION(SEModule_base, ProcessNothing);
    // The object starts with ProcessNothing, so selecting it again is no change and the host hears
    // nothing.
    m->SetProcessFunction(h);
    EXPECT_TRUE(inst->Calls().empty());
#if SE_FRAME_HANDLE_WORDS > 1
    // Changes only the last word of the handle: with four words, the entry is followed by extra[0]
    // to extra[2], and the index 4 - 2 picks extra[2]. A comparison that looked at the entry alone
    // would miss the difference. This handle is only stored, never run.
    h.extra[SE_FRAME_HANDLE_WORDS - 2] = 1;
    m->SetProcessFunction(h);
    EXPECT_EQ(inst->Calls().size(), 1u);
#endif
}

TEST_F(Frame, HostCallsCarryTheRecordAndArguments) {
    auto lib = ThisLibrary();
    auto inst = MakeInstance(*lib);
    inst->Raw().SetClock(1234);
    TestModule* m = ModuleOf(inst->Record());
    EXPECT_EQ(m->SampleClock(), 1234u);
    m->RequestSleep();
    ASSERT_EQ(inst->Calls().size(), 2u);
    // The order follows the two requests above. Each call must carry zero in the arguments it has
    // no use for.
    const int32_t expected[] = {HC_GET_SAMPLE_CLOCK, HC_SLEEP};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(inst->Calls()[i].opcode, expected[i]);
        EXPECT_EQ(inst->Calls()[i].index, 0);
        EXPECT_EQ(inst->Calls()[i].value, 0);
        EXPECT_EQ(inst->Calls()[i].pointer, 0u);
        EXPECT_EQ(inst->Calls()[i].option, 0.0f);
    }
    // A call with any record but the object's own would be listed.
    EXPECT_TRUE(inst->Breaches().empty()) << sehost::FormatBreaches(inst->Breaches());
}

// ---- pins -------------------------------------------------------------------------------------

struct BoundPin {
    int32_t datatype;
    Var var;          // the module member it is bound to, or None: the pin's own storage
    // Counts only when var is None. If it is false as well, the pin must have no variable at all,
    // as for DT_MIDI and for the datatypes 3 and 9 that the frame does not know.
    bool own_storage; // m_variable points at m_storage
};

// One row of the table: what the module describes, how many pins the host counts, and what Open
// must make of the two. The questions asked are part of the expectation, so changing how the frame
// walks the descriptions changes the rows too.
struct PinCase {
    const char* what;
    std::vector<Desc> descriptions;
    int32_t host_count;
    std::vector<BoundPin> pins;           // expected pins, in order: only those a description binds
    // The frame asks upwards from 0 until a description is refused or the host's count is reached,
    // then asks once more for the last one it took, to see whether it repeats. Two descriptions
    // give 0, 1, 2, 1. With a count of 2 and four descriptions the questions are the same, because
    // the walk stops after index 2. If index 0 binds nothing, there is no second look.
    std::vector<int32_t> described;       // DescribePin indices asked during Open
    std::vector<int32_t> buffer_requests; // pin indices of HC_GET_PIN_BUFFER, in order
};

// Frame already derives from testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base.
class PinCreation : public Frame, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PinCreation, BindsPinsFromDescriptions) {
    const PinCase& c = GetParam();
    TestModule::descriptions = c.descriptions;
    auto lib = ThisLibrary();
    InstanceOptions o;
    o.pin_count = c.host_count;
    auto inst = Instance::Create(*lib, o);
    ASSERT_NE(inst, nullptr);
    TestModule* m = ModuleOf(inst->Record());
    // Drops whatever was asked while the instance was created, so that both lists hold only what
    // Open does.
    m->described.clear();
    inst->ClearCalls();
    inst->Open();

    EXPECT_EQ(m->described, c.described);
    std::vector<int32_t> buffers;
    for (const HostCall& hc : inst->Calls())
        if (hc.opcode == HC_GET_PIN_BUFFER) buffers.push_back(hc.index);
    EXPECT_EQ(buffers, c.buffer_requests);
    ASSERT_FALSE(inst->Calls().empty());
    // The count must come first, because it limits how many pins may be created.
    EXPECT_EQ(inst->Calls()[0].opcode, HC_GET_TOTAL_PIN_COUNT);

    ASSERT_EQ(m->PinCount(), static_cast<int32_t>(c.pins.size()));
    // No pins means no array either, and there is nothing further to compare.
    if (c.pins.empty()) {
        EXPECT_EQ(m->Pins(), nullptr);
        return;
    }
    ASSERT_NE(m->Pins(), nullptr);
    for (int32_t i = 0; i < m->PinCount(); ++i) {
        SCOPED_TRACE("pin " + std::to_string(i));
        SEPin* pin = m->GetPin(i);
        const BoundPin& want = c.pins[i];
        EXPECT_EQ(pin->m_status, ST_STATIC);

        // The host numbers its view of the pins by the same rule: for each pin the frame
        // created, the same datatype, index and plug-in variable (none for a pin that uses its
        // own storage).
        const sehost::PinDescription* seen = inst->Pin(i);
        // Reported without leaving the loop, so the remaining checks on this pin and the later
        // pins still run.
        if (!seen) {
            ADD_FAILURE() << "the frame bound the pin, the host has no description for it";
        } else {
            EXPECT_EQ(seen->datatype, pin->m_datatype);
            EXPECT_EQ(seen->pin_index, pin->m_index);
            EXPECT_EQ(seen->variable_address,
                      pin->m_variable == &pin->m_storage ? nullptr : pin->m_variable);
        }
        EXPECT_EQ(pin->m_module, static_cast<SEModule_base*>(m));
        EXPECT_EQ(pin->m_index, i);
        EXPECT_EQ(pin->m_datatype, want.datatype);
        if (want.var != Var::None) {
            // A pin bound to a member uses the member's address, and its own storage must stay
            // zero.
            EXPECT_EQ(pin->m_variable, m->VariableOf(want.var));
            EXPECT_EQ(pin->m_storage.raw, 0u);
        } else if (want.own_storage) {
            EXPECT_EQ(pin->m_variable, &pin->m_storage);
        } else {
            EXPECT_EQ(pin->m_variable, nullptr);
        }
        // A stream pin without a member needs a buffer, which the frame requests from the host by
        // pin index and keeps in the pin's storage. A stream pin bound to a member makes no such
        // request, so its index is absent from buffer_requests.
        if (want.datatype == DT_FSAMPLE && want.var == Var::None) {
            EXPECT_EQ(pin->m_storage.as_buffer, inst->Buffer(i)) << "buffer from the host";
            EXPECT_NE(pin->m_storage.as_buffer, nullptr);
        }
    }
}

const Desc kPlain{DT_FSAMPLE, 0, Var::None};
// A stream pin that reads through its own storage, as an unbound or repeated stream pin does.
const BoundPin kStreamOwn{DT_FSAMPLE, Var::None, true};

// Enum pins need no buffer, so rows built from these expect an empty list of buffer requests.
std::vector<Desc> Plain(int n) { return std::vector<Desc>(n, Desc{DT_ENUM}); }
std::vector<BoundPin> EnumOwn(int n) { return std::vector<BoundPin>(n, BoundPin{DT_ENUM, Var::None, true}); }
// Both ends are included: Range(0, 11) has twelve entries, the eleven descriptions and the refused
// question that ends them.
std::vector<int32_t> Range(int from, int to) {
    std::vector<int32_t> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}
template <class T>
std::vector<T> Cat(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pins are numbered by what gets bound, not by description. In "GUI description skipped"
// description 1 takes no number, so description 2 becomes pin 1 and the buffer request names 1.
// Only the last description can repeat, and it fills the rest of the host's count: two
// descriptions and a count of 5 give pins 1 to 4 from description 1. Its copies never share the
// member, since several pins would then write to one variable: only pin 0 uses Stream0, while pins
// 1 and 2 get buffers of their own.
INSTANTIATE_TEST_SUITE_P(
    Frame, PinCreation,
    ::testing::Values(
        PinCase{"eleven described, eleven counted", Plain(11), 11, EnumOwn(11),
                Cat(Range(0, 11), {10}), {}},
        PinCase{"GUI description skipped",
                {{DT_ENUM}, {DT_ENUM, IO_UI_COMMUNICATION}, {DT_FSAMPLE}}, 2,
                {{DT_ENUM, Var::None, true}, kStreamOwn}, {0, 1, 2, 3, 2}, {1}},
        PinCase{"GUI description that the DSP uses too",
                {{DT_ENUM}, {DT_ENUM, IO_UI_COMMUNICATION | IO_UI_AND_DSP}}, 2,
                {{DT_ENUM, Var::None, true}, {DT_ENUM, Var::None, true}}, {0, 1, 2, 1}, {}},
        PinCase{"last description repeated",
                {{DT_ENUM}, {DT_FSAMPLE, IO_REPEATABLE}}, 5,
                {{DT_ENUM, Var::None, true}, kStreamOwn, kStreamOwn, kStreamOwn, kStreamOwn},
                {0, 1, 2, 1}, {1, 2, 3, 4}},
        PinCase{"repeat flag on a description that is not last",
                {{DT_ENUM, IO_REPEATABLE}, {DT_FSAMPLE}}, 5,
                {{DT_ENUM, Var::None, true}, kStreamOwn},
                {0, 1, 2, 1}, {1}},
        PinCase{"repeatable GUI description repeats nothing",
                {{DT_ENUM}, {DT_FSAMPLE, IO_UI_COMMUNICATION | IO_REPEATABLE}}, 3,
                {{DT_ENUM, Var::None, true}}, {0, 1, 2, 1}, {}},
        PinCase{"repeatable GUI description used by the DSP repeats",
                {{DT_ENUM}, {DT_FSAMPLE, IO_UI_COMMUNICATION | IO_UI_AND_DSP | IO_REPEATABLE}}, 3,
                {{DT_ENUM, Var::None, true}, kStreamOwn, kStreamOwn}, {0, 1, 2, 1}, {1, 2}},
        PinCase{"repeated pins never use the variable",
                {{DT_FSAMPLE, IO_REPEATABLE, Var::Stream0}}, 3,
                {{DT_FSAMPLE, Var::Stream0, false}, kStreamOwn, kStreamOwn}, {0, 1, 0}, {1, 2}},
        PinCase{"host counts fewer than described",
                {{DT_ENUM}, {DT_ENUM}, {DT_ENUM}, {DT_FSAMPLE, IO_REPEATABLE}}, 2,
                EnumOwn(2), {0, 1, 2, 1}, {}},
        PinCase{"host counts more, nothing repeats", Plain(2), 4, EnumOwn(2), {0, 1, 2, 1}, {}},
        PinCase{"host counts no pin", Plain(3), 0, {}, {0}, {}},
        PinCase{"module describes nothing", {}, 2, {}, {0}, {}},
        PinCase{"variables of every kind",
                {{DT_ENUM, 0, Var::Enum0}, {DT_FSAMPLE, 0, Var::Stream1}, {DT_MIDI},
                 {DT_BOOL}, {DT_FLOAT}, {DT_INT}, {3}, {9}},
                8,
                {{DT_ENUM, Var::Enum0, false}, {DT_FSAMPLE, Var::Stream1, false},
                 {DT_MIDI, Var::None, false}, {DT_BOOL, Var::None, true},
                 {DT_FLOAT, Var::None, true}, {DT_INT, Var::None, true},
                 {3, Var::None, false}, {9, Var::None, false}},
                Cat(Range(0, 8), {7}), {}}),
    [](const ::testing::TestParamInfo<PinCase>& info) {
        // gtest accepts only letters, digits and underscores in these names and requires them to
        // be unique, so two rows must not differ in punctuation alone.
        std::string s = info.param.what;
        // The cast to unsigned char is needed because isalnum is undefined for negative values
        // other than EOF.
        for (char& ch : s)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

// Without a callback the count reads as 0, so the walk ends after the question for index 0, just
// as when a host counts no pins.
TEST_F(Frame, NoCallbackMeansNoPinsAndOneQuestion) {
    TestModule::descriptions = Plain(3);
    auto* r = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, 0));
    TestModule* m = ModuleOf(r);
    r->dispatcher(r, MD_OPEN, 0, 0, nullptr, 0.f);
    EXPECT_EQ(m->Pins(), nullptr);
    EXPECT_EQ(m->described, std::vector<int32_t>{0});
    Close(r);
}

// Pins built over a stand-in host with descriptions the test chooses. The test module writes
// no samples, so its outputs are not poisoned; it breaks no other rule.
class PinOps : public Frame {
protected:
    // Sets the descriptions before the instance exists, because creating and opening it reads
    // them. The log and the call list are cleared last, so a test starts after the traffic of
    // Open. Status events that the host delivers at clock 0 arrive only with the first Run and are
    // not covered by this.
    void Start(std::vector<Desc> descriptions, InstanceOptions o = {}) {
        o.poison_outputs = false;
        TestModule::descriptions = std::move(descriptions);
        lib = ThisLibrary();
        inst = Instance::Create(*lib, o);
        // A failure here leaves only Start, not the test that called it, so inst can be null by
        // the time TearDown runs.
        ASSERT_NE(inst, nullptr);
        inst->Open();
        m = ModuleOf(inst->Record());
        m->log.clear();
        inst->ClearCalls();
    }
    // Every test on this fixture also has to keep the host's rules: a breach recorded at any point
    // fails it here, even if the test itself looks at something else.
    void TearDown() override {
        if (inst) {
            EXPECT_TRUE(inst->Breaches().empty()) << sehost::FormatBreaches(inst->Breaches());
        }
    }
    // Declared before inst so that it is destroyed after it: the instance runs code that belongs
    // to the library.
    std::unique_ptr<Library> lib;
    std::unique_ptr<Instance> inst;
    // Belongs to the object inside inst, so it must not be used after that object is closed.
    TestModule* m = nullptr;
};

TEST_F(PinOps, StatusEventReachesThePinAndTheModule) {
    Start({{DT_FSAMPLE}, {DT_FSAMPLE}, {DT_FSAMPLE}, {DT_FSAMPLE}});
    // Start clears the log but not this list, so statuses seen during Open are removed here.
    m->seen_status.clear();
    inst->SetStatus(3, 10, ST_ONCE);
    inst->SetStatus(2, 20, ST_STREAMING);
    inst->Run(64);
    // Initial statuses come at clock 0 for every input stream pin, then the two set above.
    ASSERT_GE(m->seen_status.size(), 2u);
    // Counted from the end, because the initial statuses come first and their number depends on
    // the pins. Pin 3 was set for clock 10 and pin 2 for clock 20, so pin 3 is the last but one.
    EXPECT_EQ(m->log[m->log.size() - 2], "PinStatusChanged 3");
    EXPECT_EQ(m->seen_status[m->seen_status.size() - 2], ST_ONCE);
    EXPECT_EQ(m->log.back(), "PinStatusChanged 2");
    EXPECT_EQ(m->seen_status.back(), ST_STREAMING);
    EXPECT_EQ(m->GetPin(3)->m_status, ST_STATIC);  // ST_ONCE lasts for its own call only
    EXPECT_EQ(m->GetPin(2)->m_status, ST_STREAMING);
}

TEST_F(PinOps, EventsOfOtherTypesAreIgnored) {
    Start({{DT_ENUM}});
    // None of these types has a handler in the frame. Such an event must be dropped without
    // calling a hook or changing a pin.
    for (int32_t type : {1, 3, 6, 22, -1}) {
        SEEvent e = {0, type, 1, 0, 0, nullptr};
        inst->SendEvent(e);
    }
    inst->Run(8);
    EXPECT_TRUE(m->log.empty());
    for (const HostCall& c : inst->Calls()) {
        // Only the clock question of builds with assertions may reach the host.
        EXPECT_EQ(c.opcode, HC_GET_SAMPLE_CLOCK);
    }
}

TEST_F(PinOps, MidiEventHandsOnItsFieldsUnchanged) {
    Start({{DT_MIDI}});
    // Every field holds a value that would show damage: the message has high bytes set and the
    // third value is all ones. In the log 0x12345690 appears as 305419920 and 0xFFFF as 65535. The
    // last two fields have no part in the log line.
    SEEvent e = {7, EV_MIDI, static_cast<int32_t>(0x12345690), 0xFFFF, 0xBEEF,
                 reinterpret_cast<void*>(static_cast<intptr_t>(3))};
    inst->SendEvent(e);
    inst->Run(16);
    EXPECT_EQ(m->log, std::vector<std::string>{"MidiReceived 7 305419920 65535"});
}

TEST_F(PinOps, RunFunctionRunsOnceOnTheReceivingModule) {
    Start({{DT_ENUM}});
    // The event's pointer carries the function itself. It must be called on the module that
    // receives the event, and once only, which the counter in m shows.
    SEEvent e = {5, EV_RUN_FUNCTION, 0, 0, 0,
                 reinterpret_cast<void*>(SE_RUN_FUNCTION(TestModule, Ran))};
    inst->SendEvent(e);
    inst->Run(16);
    EXPECT_EQ(m->runs, 1);
}

TEST_F(PinOps, EventsAtOneClockArriveInDeliveryOrder) {
    Start({{DT_MIDI}});
    // Three events share clock 4 and differ only in the message, so the log shows whether the
    // order of sending survives.
    for (int32_t msg : {1, 2, 3}) inst->SendMidi(0, 4, msg);
    inst->Run(8);
    EXPECT_EQ(m->log, (std::vector<std::string>{"MidiReceived 4 1 0", "MidiReceived 4 2 0",
                                                "MidiReceived 4 3 0"}));
}

// The host counts pins that no description binds: they are not created, and a status event
// for one reaches nothing. An unbound pin's operations are harmless all the same.
TEST_F(PinOps, StatusEventForAnUnboundPinIsHarmless) {
    InstanceOptions o;
    // Three pins counted but one described without a repeat flag: one pin is created, and the
    // event for pin 2 lies beyond the array and must be ignored.
    o.pin_count = 3;
    Start({{DT_ENUM}}, o);
    EXPECT_EQ(m->PinCount(), 1);
    inst->SetStatus(2, 1, ST_STREAMING);
    inst->Run(4);
    EXPECT_TRUE(m->log.empty());
    // A pin that no module has set up. Its operations must return without reaching for a module or
    // a host, and its value reads as 0.
    SEPin pin;
    pin.ReceiveStatus(ST_STREAMING);
    pin.TransmitStatus(0, ST_STREAMING);
    pin.TransmitMIDI(0, 0x90);
    EXPECT_EQ(pin.CurrentValue(), 0.0f);
    for (const HostCall& c : inst->Calls()) EXPECT_EQ(c.opcode, HC_GET_SAMPLE_CLOCK);
}

TEST_F(PinOps, TransmitStatusAndMidiUseThePinsIndex) {
    Start({{DT_FSAMPLE}, {DT_MIDI, 0, Var::None, DR_OUT}, {DT_FSAMPLE, 0, Var::Stream0, DR_OUT}});
    // Moves the host's clock to 10. The sends below use 10 or later because builds with assertions
    // stop at a MIDI time stamp before the current clock.
    inst->Run(10);
    inst->ClearCalls();
    m->GetPin(2)->TransmitStatus(10, ST_ONCE);
    m->GetPin(2)->TransmitStatus(10, ST_ONCE);  // sent again, not remembered
    m->GetPin(1)->TransmitMIDI(10, 0x7F90);     // the current clock
    m->GetPin(1)->TransmitMIDI(25, 0x7F80);     // a later one
    // Sending a status out does not change the pin's own record of it, which is why the second
    // identical send is not suppressed.
    EXPECT_EQ(m->GetPin(2)->m_status, ST_STATIC);
    std::vector<HostCall> sent;
    // Builds with assertions ask for the clock before a send, so those questions are left out and
    // the comparison holds in both kinds of build.
    for (const HostCall& c : inst->Calls())
        if (c.opcode != HC_GET_SAMPLE_CLOCK) sent.push_back(c);
    ASSERT_EQ(sent.size(), 4u);
    const int32_t op[] = {HC_SET_PIN_STATUS, HC_SET_PIN_STATUS, HC_SEND_MIDI, HC_SEND_MIDI};
    const int32_t idx[] = {2, 2, 1, 1};
    const int32_t val[] = {ST_ONCE, ST_ONCE, 0x7F90, 0x7F80};
    // The time stamp of a send travels in the host call's pointer argument: the last message must
    // arrive with 25 there, not with the current clock.
    const uint32_t clk[] = {10, 10, 10, 25};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].opcode, op[i]);
        EXPECT_EQ(sent[i].index, idx[i]);
        EXPECT_EQ(sent[i].value, val[i]);
        EXPECT_EQ(sent[i].pointer, clk[i]);
        EXPECT_EQ(sent[i].option, 0.0f);
    }
}

TEST_F(Frame, CurrentValueReadsTheBufferAtTheClock) {
    TestModule::descriptions = {{DT_FSAMPLE, 0, Var::Stream0}};
    auto lib = ThisLibrary();
    auto inst = MakeInstance(*lib);
    inst->Open();
    const float samples[8] = {0, 1, 2, 3.5f, 4, 5, 6, 7};
    std::copy(samples, samples + 8, inst->Buffer(0));
    // The position in the buffer is the clock minus the clock at which the buffer starts: 103 -
    // 100 = 3, so the sample read is 3.5.
    inst->Raw().SetBufferStart(100);
    inst->Raw().SetClock(103);
    TestModule* m = ModuleOf(inst->Record());
    inst->ClearCalls();
    EXPECT_EQ(m->GetPin(0)->CurrentValue(), 3.5f);
    ASSERT_EQ(inst->Calls().size(), 2u);
    // The frame gets both numbers from the host on each reading. The question for the buffer start
    // names the pin, here index 0.
    EXPECT_EQ(inst->Calls()[0].opcode, HC_GET_BUFFER_START_CLOCK);
    EXPECT_EQ(inst->Calls()[0].index, 0);
    EXPECT_EQ(inst->Calls()[1].opcode, HC_GET_SAMPLE_CLOCK);
}

// ---- assertions ---------------------------------------------------------------------------------

#if SE_FRAME_ASSERTIONS && GTEST_HAS_DEATH_TEST
using FrameDeathTest = PinOps;

TEST_F(FrameDeathTest, AssertionsReportExpressionFileAndLine) {
    // In this style the child process runs the test again from its beginning, so everything before
    // a death check is repeated there. The death happens in the child; the parent keeps its
    // objects and goes on to the next check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Start({{DT_MIDI, 0, Var::None, DR_OUT}});
#if GTEST_USES_POSIX_RE
    // Where gtest has POSIX expressions, bracket sets are used. Its own simple matcher knows no
    // brackets, so the other branch writes the same pattern with \\w and \\d.
    const std::string where = "SE[A-Za-z_]*\\.(cpp|h):[0-9]+: assertion failed: ";
#else
    const std::string where = "SE\\w*\\.\\w+:\\d+: assertion failed: ";
#endif
    inst->Run(10);

    // After Run(10) the clock is 10, so this asks for a send at 9, which is already past.
    EXPECT_DEATH(m->GetPin(0)->TransmitMIDI(m->SampleClock() - 1, 0x90),
                 where + "sampleclock >= m_module->SampleClock\\(\\)");

    SEEvent e = {5, EV_MIDI, 0x90, 0, 0, nullptr};  // the host's clock is at 10
    // Calls the event function directly, past the host's queue, which would deliver the event at
    // its own clock and never trigger the assertion.
    EXPECT_DEATH(inst->Record()->event_function(inst->Record()->object, &e),
                 where + "e->time_stamp == SampleClock\\(\\)");

    // The descriptions can be changed after Open because MD_DESCRIBE_PIN asks the module anew each
    // time. IO_PATCH_STORE alone on this pin must trip the assertion; together with IO_PRIVATE or
    // IO_UI_COMMUNICATION it is accepted, and so is a pin without the flag.
    TestModule::descriptions = {{DT_ENUM, IO_PATCH_STORE}};
    SEPinProperties p;
    memset(&p, 0, sizeof p);
    EXPECT_DEATH(inst->Dispatch(MD_DESCRIBE_PIN, 0, 0, &p), where + ".*IO_PATCH_STORE");
    for (uint32_t ok : {IO_PATCH_STORE | IO_PRIVATE, IO_PATCH_STORE | IO_UI_COMMUNICATION, 0u}) {
        TestModule::descriptions = {{DT_ENUM, ok}};
        EXPECT_EQ(inst->Dispatch(MD_DESCRIBE_PIN, 0, 0, &p), 1);
    }
    // On an output pin IO_PATCH_STORE needs no companion flag.
    TestModule::descriptions = {{DT_ENUM, IO_PATCH_STORE, Var::None, DR_OUT}};
    EXPECT_EQ(inst->Dispatch(MD_DESCRIBE_PIN, 0, 0, &p), 1);

    // This object was never opened and so has no pin array, the state that GetPin's assertion
    // guards against.
    auto* bare = static_cast<SEModuleRecord*>(makeModule(0, OT_DSP_MODULE, nullptr, 0));
    EXPECT_DEATH(ModuleOf(bare)->GetPin(0), where + "m_pins != 0");
    Close(bare);
}
#endif

// ---- GUI object -------------------------------------------------------------------------------

#if SE_FRAME_HAS_GUI
class Gui : public Frame {
protected:
    void SetUp() override {
        // The override replaces the base version, so the statics are reset only if it is called
        // here.
        Frame::SetUp();
        rec = static_cast<SEGuiRecord*>(makeModule(0, OT_GUI_OBJECT, nullptr, 99));
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests may use
        // rec without checking it.
        ASSERT_NE(rec, nullptr);
    }
    void TearDown() override {
        // Runs even when SetUp failed, and after a test that closed the object itself, hence the
        // check for null.
        if (rec) rec->dispatcher(rec, GD_CLOSE, 0, 0, nullptr, 0.f);
    }
    int32_t Gd(int32_t op, int32_t index, int32_t value, void* pointer, float option) {
        return rec->dispatcher(rec, op, index, value, pointer, option);
    }
    SEGuiRecord* rec = nullptr;
};

// The layout is not that of the module record: the handle sits at offset 12 instead of 8, and the
// object at 16 instead of 12.
TEST_F(Gui, RecordRightAfterMakeModule) {
    EXPECT_EQ(Word(rec, 0), 0x5345504Du);
    EXPECT_EQ(Word(rec, 4), 1u);
    EXPECT_NE(Word(rec, 8), 0u);
    EXPECT_EQ(Word(rec, 12), 99u);
    EXPECT_EQ(Word(rec, 16), Addr(static_cast<SEGUI_base*>(static_cast<SEGUI_base*>(rec->object))));
    for (int off = 20; off < 40; off += 4) EXPECT_EQ(Word(rec, off), 0u) << off;
}

TEST_F(Gui, EachOpcodeReachesItsHook) {
    // An address that is only printed and compared, never read through. It is formatted here in
    // the same way as in the log, because the text of %p differs between platforms.
    void* P = reinterpret_cast<void*>(static_cast<intptr_t>(0x1000));
    char ptext[32];
    snprintf(ptext, sizeof ptext, "%p", P);
    const std::string p = ptext;
    char otext[32];
    snprintf(otext, sizeof otext, "%p", rec->object);
    // Each row gives an opcode with its index and value, and the one log line it must produce.
    // Pointer and option are the same for all rows, P and 2.5. GD_OPEN reports true for index 1
    // alone, and 2 counts as false. The pair opcodes hand on index and value in that order, while
    // GD_VALUE_INDEX_POINTER puts the value first, so index 4 and value 9 give "9 4".
    struct Case {
        int32_t op, index, value;
        std::string hook;
    } cases[] = {
        {GD_OPEN, 1, 0, "GuiOpen true"},
        {GD_OPEN, 0, 0, "GuiOpen false"},
        {GD_OPEN, 2, 0, "GuiOpen false"},
        {GD_INDEX_POINTER, 3, 0, "OnIndexPointer 3 " + p},
        {GD_PAIR_A, 10, 20, "OnPairA " + p + " 2.500000 (10,20)"},
        {GD_PAIR_B, 10, 20, "OnPairB " + p + " 2.500000 (10,20)"},
        {GD_PAIR_C, -1, 7, "OnPairC " + p + " 2.500000 (-1,7)"},
        {GD_VALUE_INDEX_POINTER, 4, 9, "OnValueIndexPointer 9 4 " + p},
        {GD_INDEX_OBJECT, 6, 0, "OnIndexObject 6 " + std::string(otext)},
        {GD_POINTER_A, 0, 0, "OnPointerA " + p},
        {GD_POINTER_B, 0, 0, "OnPointerB " + p},
        {GD_INDEX_A, 11, 0, "OnIndexA 11"},
        {GD_INDEX_B, 12, 0, "OnIndexB 12"},
    };
    for (const Case& c : cases) {
        TestGui::log.clear();
        EXPECT_EQ(Gd(c.op, c.index, c.value, P, 2.5f), 0) << c.hook;
        // Comparing the whole log shows that the expected hook ran and that no other did.
        EXPECT_EQ(TestGui::log, std::vector<std::string>{c.hook});
    }
    SEGuiRecord before;
    memcpy(&before, rec, sizeof before);
    TestGui::log.clear();
    // GD_QUERY is a named opcode, yet it reaches no hook and answers 0 like the unknown numbers.
    // The cast gives the list a single element type, which the loop needs to deduce it.
    for (int32_t op : {int32_t(GD_QUERY), 13, 100, -1}) EXPECT_EQ(Gd(op, 1, 1, P, 1.f), 0) << op;
    EXPECT_TRUE(TestGui::log.empty());
    EXPECT_EQ(memcmp(rec, &before, sizeof before), 0);
}

TEST_F(Gui, CloseCallsGuiCloseThenDestroys) {
    EXPECT_EQ(Gd(GD_CLOSE, 0, 0, nullptr, 0.f), 1);
    // The object is gone after GD_CLOSE, so the pointer is cleared to keep TearDown from closing
    // it a second time.
    rec = nullptr;
    EXPECT_EQ(TestGui::log, std::vector<std::string>{"GuiClose"});
    EXPECT_EQ(TestGui::destroyed, 1);
}
#endif

}  // namespace

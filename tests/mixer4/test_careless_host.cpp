// mixer4 under a host that makes mistakes (too few pins, a damaged "Response", statuses outside
// the three codes, a second Open, null records) or abuses the boundary (pin indices that do not
// exist), and two mixers driven side by side. A correct host sees none of this make a difference.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "mixer_host.h"

namespace {

using namespace mixer4_test;
using sehost::HostCall;
using sehost::Instance;
using sehost::InstanceOptions;
using sehost_test::CheckedInstance;

CheckedInstance Make(InstanceOptions o = {}) { return sehost_test::CreateChecked(Mixer4(), o); }

// Replays the object's host calls in order: every status it sent is one of the three codes,
// and it never asked for sleep while the last status it sent for "Output" was ST_STREAMING.
void ExpectSoundStatusesAndSleep(const Instance& inst) {
    int32_t output = -1;
    for (const HostCall& c : inst.Calls()) {
        if (c.opcode == HC_SET_PIN_STATUS) {
            EXPECT_GE(c.value, ST_STATIC) << "at clock " << c.clock;
            EXPECT_LE(c.value, ST_STREAMING) << "at clock " << c.clock;
            if (c.index == kOutput) output = c.value;
        }
        if (c.opcode == HC_SLEEP) {
            EXPECT_NE(output, ST_STREAMING) << "sleep asked at clock " << c.clock
                                            << " while \"Output\" streams";
        }
    }
}

float Sine(uint32_t clock) { return float(sin(double(clock) * 0.01)); }
float Ramp(uint32_t clock) { return float(clock % 97) / 97.0f - 0.5f; }

// ---- too few pins -----------------------------------------------------------------------------

// Without all eleven pins some variables were never bound: the mixer keeps the frame's own
// process function, sends nothing and writes no output, whatever events arrive.
TEST(Mixer4CarelessHost, TooFewPinsMixNothing) {
    const struct {
        const char* what;
        int32_t pins;
        bool null_callback;
    } cases[] = {{"no pin", 0, false},  {"a negative count", -1, false}, {"nine pins", 9, false},
                 {"ten pins", 10, false}, {"no callback", 11, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstanceOptions o;
        o.pin_count = c.pins;
        o.null_callback = c.null_callback;
        o.block_size = 256;
        o.poison_outputs = false;  // the output keeps what the host left in it
        auto inst = Make(o);
        ASSERT_NE(inst, nullptr);
        const SEProcessFunction created = inst->Record()->process_function;
        if (float* out = inst->Buffer(kOutput))
            for (int i = 0; i < 256; ++i) out[i] = 5.0f;
        inst->Open();
        for (int32_t p = 0; p <= kResponse; ++p)
            inst->Raw().DeliverStatus(p, p == kInput1 ? ST_STREAMING : ST_ONCE);
        inst->Run(1000);
        EXPECT_EQ(inst->Record()->process_function, created);
        EXPECT_TRUE(inst->CallsWith(HC_SET_PIN_STATUS).empty());
        EXPECT_TRUE(inst->CallsWith(HC_SLEEP).empty());
        for (float x : inst->Output(kOutput)) ASSERT_EQ(x, 5.0f) << "the output was written";
    }
}

// ---- "Response" out of range ------------------------------------------------------------------

// Silent at first, so the countdown runs and the mixer sleeps. Then, with "Response" damaged
// to 2, an input starts to stream: "Output" streams, and the mixer must not go on asking for
// sleep. It mixes exponentially, the mix it starts with whatever "Response" holds.
TEST(Mixer4CarelessHost, DamagedResponseNeverSleepsWhileOutputStreams) {
    for (int16_t response : {int16_t(2), int16_t(-1), int16_t(INT16_MAX)}) {
        SCOPED_TRACE(response);
        InstanceOptions o;
        o.block_size = 64;
        auto inst = Make(o);
        ASSERT_NE(inst, nullptr);
        inst->Open();
        inst->Run(200);
        ASSERT_TRUE(inst->Asleep());
        inst->SetListValue(kResponse, 200, response, false);
        inst->SetValue(kVolume1, 200, 0.5f);
        inst->SetStream(kInput1, 210, &Sine);
        inst->Run(1000);
        ExpectSoundStatusesAndSleep(*inst);
        EXPECT_FALSE(inst->Asleep());
        const std::vector<float>& out = inst->Output(kOutput);
        for (uint32_t t = 210; t < 1200; ++t)
            ASSERT_EQ(out[t], float(0.25 * double(Sine(t)))) << "at clock " << t;
    }
}

// A damaged "Response" while a valid one was mixing keeps that mix: linear stays linear.
TEST(Mixer4CarelessHost, DamagedResponseKeepsTheCurrentMix) {
    auto inst = Make();
    ASSERT_NE(inst, nullptr);
    inst->SetListValue(kResponse, 0, 1);
    inst->SetValue(kVolume1, 0, 0.5f);
    inst->SetStream(kInput1, 0, &Sine);
    inst->Open();
    inst->Run(100);
    inst->SetListValue(kResponse, 100, 2);  // with its status event
    inst->Run(100);
    ExpectSoundStatusesAndSleep(*inst);
    const std::vector<float>& out = inst->Output(kOutput);
    for (uint32_t t = 100; t < 200; ++t) ASSERT_EQ(out[t], float(0.5 * double(Sine(t))));
}

// ---- statuses outside the three codes ---------------------------------------------------------

// A status above ST_STREAMING counts as streaming, one below ST_STATIC as settled; the host
// hears only the three codes.
TEST(Mixer4CarelessHost, StatusesOutsideTheCodesNeverReachTheHost) {
    const struct {
        int32_t pin;
        int32_t status;
        int32_t output;  // what "Output" is then said to be
    } cases[] = {{kInput1, 3, ST_STREAMING},         {kInput1, INT_MAX, ST_STREAMING},
                 {kMainVolume, 7, ST_STREAMING},     {kVolume2, -1, ST_STATIC},
                 {kInput2, INT_MIN, ST_STATIC},      {kInput1, ST_STREAMING, ST_STREAMING}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pin) + " " + std::to_string(c.status));
        auto inst = Make();
        ASSERT_NE(inst, nullptr);
        for (int32_t p : {kInput1, kVolume1, kInput2, kVolume2}) inst->SetValue(p, 0, 0.5f);
        inst->Open();
        inst->Run(10);
        inst->SetStatus(c.pin, 10, c.status);
        inst->Run(10);
        ExpectSoundStatusesAndSleep(*inst);
        ASSERT_FALSE(inst->StatusOut().empty());
        EXPECT_EQ(inst->StatusOut().back().status, c.output);
    }
}

// ---- hostile: pins that do not exist, null records --------------------------------------------

TEST(Mixer4HostileHost, StatusEventsForPinsThatDoNotExistAreIgnored) {
    auto inst = Make();
    ASSERT_NE(inst, nullptr);
    inst->Open();
    inst->Run(10);
    const size_t sent = inst->StatusOut().size();
    for (int32_t pin : {-1, 11, 12, 1000, INT_MIN, INT_MAX}) inst->Raw().DeliverStatus(pin, ST_STREAMING);
    inst->Run(10);
    EXPECT_EQ(inst->StatusOut().size(), sent);
}

TEST(Mixer4HostileHost, PropertiesIntoNullAnswerZero) {
    EXPECT_EQ(Mixer4().GetModuleProperties(1, nullptr), 0);
    EXPECT_EQ(Mixer4().GetModuleProperties(0, nullptr), 0);
    auto inst = Make();
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->Dispatch(MD_DESCRIBE_PIN, 0, 0, nullptr), 0);
}

// ---- a second Open ----------------------------------------------------------------------------

TEST(Mixer4CarelessHost, SecondOpenMixesAsTheFirst) {
    std::vector<float> outputs[2];
    for (int opens = 1; opens <= 2; ++opens) {
        auto inst = Make();
        ASSERT_NE(inst, nullptr);
        inst->SetValue(kVolume1, 0, 0.5f);
        inst->SetStream(kInput1, 0, &Sine);
        inst->Open();
        if (opens == 2) inst->Dispatch(MD_OPEN);
        inst->Run(3000);
        ExpectSoundStatusesAndSleep(*inst);
        outputs[opens - 1] = inst->Output(kOutput);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// ---- two objects side by side -----------------------------------------------------------------

// Two mixers of one library, each with its own inputs and status changes, driven in turns of a
// 37 samples: each gives exactly what it gives alone, and asks for sleep where it asks
// alone. Their settles fall in different blocks (a at 700, b at 800, with blocks of 128) and
// their countdowns overlap, so a countdown of the library's rather than the object's shows.
TEST(Mixer4TwoObjects, InterleavedEachGivesWhatItGivesAlone) {
    auto setup_a = [](Instance& i) {
        i.SetValue(kVolume1, 0, 0.5f);
        i.SetStream(kInput1, 0, &Sine);
        i.SetValue(kMainVolume, 700, 0.0f);  // silent from 700: countdown and sleep
        i.SetValue(kMainVolume, 1900, 0.75f);
    };
    auto setup_b = [](Instance& i) {
        i.SetListValue(kResponse, 0, 1);
        i.SetValue(kInput2, 0, 0.25f);
        i.SetStream(kVolume2, 0, &Ramp);
        i.SetValue(kVolume2, 800, 0.5f);  // settled from 800 until Input 1 streams
        i.SetStream(kInput1, 1000, &Sine);
        i.SetValue(kVolume1, 1000, -0.5f);
        i.SetListValue(kResponse, 1500, 0);
    };
    const uint32_t kSamples = 3000;
    InstanceOptions o;
    o.block_size = 128;

    // The objects driven in turns of 37 samples, the same for one object alone as for two.
    auto run_in_turns = [&](std::initializer_list<Instance*> objects) {
        const uint32_t step = 37;
        for (uint32_t clock = 0; clock < kSamples; clock += step)
            for (Instance* i : objects) i->Run(std::min(step, kSamples - clock));
    };
    auto sleeps_of = [](const Instance& i) {
        std::vector<uint32_t> clocks;
        for (const HostCall& c : i.CallsWith(HC_SLEEP)) clocks.push_back(c.clock);
        return clocks;
    };
    std::vector<float> alone[2];
    std::vector<uint32_t> alone_sleeps[2];
    for (int k = 0; k < 2; ++k) {
        auto inst = Make(o);
        ASSERT_NE(inst, nullptr);
        (k == 0 ? setup_a : setup_b)(*inst);
        inst->Open();
        run_in_turns({inst.get()});
        alone[k] = inst->Output(kOutput);
        alone_sleeps[k] = sleeps_of(*inst);
        ASSERT_FALSE(alone_sleeps[k].empty()) << "object " << k << " sleeps";
    }
    ASSERT_NE(alone[0], alone[1]);

    auto a = Make(o), b = Make(o);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    setup_a(*a);
    setup_b(*b);
    a->Open();
    b->Open();
    run_in_turns({a.get(), b.get()});
    ASSERT_EQ(a->Output(kOutput).size(), alone[0].size());
    EXPECT_EQ(memcmp(a->Output(kOutput).data(), alone[0].data(), alone[0].size() * 4), 0);
    ASSERT_EQ(b->Output(kOutput).size(), alone[1].size());
    EXPECT_EQ(memcmp(b->Output(kOutput).data(), alone[1].data(), alone[1].size() * 4), 0);
    EXPECT_EQ(sleeps_of(*a), alone_sleeps[0]);
    EXPECT_EQ(sleeps_of(*b), alone_sleeps[1]);
    ExpectSoundStatusesAndSleep(*a);
    ExpectSoundStatusesAndSleep(*b);
}

}  // namespace

namespace {

// Thousands of objects made, opened (some twice, some with too few pins), run through a status
// change and closed: each mixes as the first did. The memcheck run (ctest -L memcheck) sees
// every allocation of these come back.
TEST(Mixer4Cycles, ThousandsOfOpenCloseCycles) {
    std::vector<float> first;
    for (int cycle = 0; cycle < 3000; ++cycle) {
        InstanceOptions oc;
        oc.block_size = 16;
        if (cycle % 7 == 3) {
            oc.pin_count = cycle % 12;
            oc.poison_outputs = false;  // a mixer short of pins rightly writes nothing
        }
        auto inst = Make(oc);
        ASSERT_NE(inst, nullptr);
        inst->SetValue(kVolume1, 0, 0.5f);
        inst->SetStream(kInput1, 0, &Sine);
        inst->SetValue(kInput1, 24, 0.25f);
        inst->Open();
        if (cycle % 5 == 1) inst->Dispatch(MD_OPEN);
        inst->Run(40);
        if (oc.pin_count) continue;
        if (first.empty()) first = inst->Output(kOutput);
        ASSERT_EQ(inst->Output(kOutput), first) << "cycle " << cycle;
    }
}

}  // namespace

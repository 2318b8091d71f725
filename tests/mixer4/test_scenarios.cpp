// Whole runs through the stand-in host: streams that start, stop and settle, sleep, and
// waking up with the response that "Response" selects.
#include <gtest/gtest.h>
#include <algorithm>
#include <math.h>

#include "breach_check.h"
#include "mixer_host.h"

namespace mixer4_test {
namespace {

float Signal(uint32_t clock) { return sinf(0.01f * float(clock)); }

// A mixer in the stand-in host; the test fails if it breaks a rule of the contract.
sehost_test::CheckedInstance NewMixer(int32_t block_size) {
    sehost::InstanceOptions options;
    options.block_size = block_size;
    auto instance = sehost_test::CreateChecked(Mixer4(), options);
    if (!instance) throw std::runtime_error("no mixer4 object");
    return instance;
}

int32_t LastStatus(const sehost::Instance& m) {
    return m.StatusOut().empty() ? -1 : m.StatusOut().back().status;
}

// Input 1 streams, then settles at a constant: the mixer reports ST_ONCE, mixes one more
// block's worth of samples, asks for sleep and is not called again. A stream on Volume 2
// wakes it, mixing with the linear response that "Response" holds by then.
TEST(Mixer4Scenario, StreamSettlesSleepsAndWakes) {
    auto m = NewMixer(256);
    m->SetValue(kVolume1, 0, 0.5f);
    m->SetValue(kInput2, 0, 0.5f);
    m->SetStream(kInput1, 0, Signal);
    m->Open();
    m->Run(1000);
    EXPECT_EQ(LastStatus(*m), ST_STREAMING);
    const std::vector<float>& out = m->Output(kOutput);
    ASSERT_EQ(out.size(), 1000u);
    for (uint32_t t = 0; t < 1000; ++t) ASSERT_EQ(out[t], 0.25f * Signal(t)) << "clock " << t;

    m->SetValue(kInput1, 1000, 0.3f);
    m->Run(2000);  // to clock 3000
    EXPECT_EQ(LastStatus(*m), ST_ONCE);
    EXPECT_EQ(m->StatusOut().back().clock, 1000u);
    // The countdown starts at 1000 with 256 samples to go; the host's next block, from 1000
    // to 1256, uses them up, and the request comes at the end of that call.
    const auto sleeps = m->CallsWith(HC_SLEEP);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0].clock, 1000u);
    EXPECT_TRUE(m->Asleep());
    const int32_t calls_asleep = m->ProcessCalls();
    const float settled = float((0.25 * 0.3f) * 1.0);
    for (uint32_t t = 1000; t < 3000; ++t) ASSERT_EQ(out[t], settled) << "clock " << t;
    m->Run(5000);
    EXPECT_EQ(m->ProcessCalls(), calls_asleep) << "not called while asleep";

    m->SetListValue(kResponse, 8000, 1, false);
    m->SetStream(kVolume2, 8000, Signal);
    m->Run(512);
    EXPECT_FALSE(m->Asleep());
    EXPECT_GT(m->ProcessCalls(), calls_asleep);
    EXPECT_EQ(LastStatus(*m), ST_STREAMING);
    for (uint32_t t = 8000; t < 8512; ++t) {
        const float in[4] = {0.3f, 0.5f, 0.0f, 0.0f}, vol[4] = {0.5f, Signal(t), 0.0f, 0.0f};
        ASSERT_EQ(out[t], ExpectedLinear(in, vol, 1.0f)) << "clock " << t;
    }
    EXPECT_EQ(m->CallsWith(HC_SLEEP).size(), 1u);
}

// "Response" at Linear, nothing streaming, no silence: the settled output is the exponential
// mix; one streaming pin, even one streaming zeros, brings the linear mix.
TEST(Mixer4Scenario, SettledMixIsExponentialWhateverTheResponse) {
    auto m = NewMixer(128);
    m->SetListValue(kResponse, 0, 1);
    m->SetValue(kInput1, 0, 0.5f);
    m->SetValue(kVolume1, 0, 0.5f);
    m->Open();
    m->Run(200);
    EXPECT_EQ(LastStatus(*m), ST_ONCE);
    EXPECT_EQ(m->Output(kOutput)[199], 0.125f);
    EXPECT_TRUE(m->Asleep());

    m->SetStream(kVolume3, 200, [](uint32_t) { return 0.0f; });
    m->Run(100);
    EXPECT_EQ(LastStatus(*m), ST_STREAMING);
    EXPECT_EQ(m->Output(kOutput)[299], 0.25f);
}

// A fresh mixer is silent: every input and channel volume defaults to 0. With the volumes
// streaming the settled zero inputs still silence it.
TEST(Mixer4Scenario, SilentInputsSleepWhileVolumesStream) {
    auto m = NewMixer(64);
    for (int32_t p : {kVolume1, kVolume2, kVolume3, kVolume4}) m->SetStream(p, 0, Signal);
    m->Open();
    m->Run(64 * 4);
    EXPECT_EQ(LastStatus(*m), ST_ONCE);
    const auto sleeps = m->CallsWith(HC_SLEEP);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0].clock, 0u) << "the first block uses up the countdown";
    EXPECT_EQ(m->ProcessCalls(), 1);
    for (float x : m->Output(kOutput)) ASSERT_EQ(x, 0.0f);
}

// Two objects of one library, run in turns block by block, each ask for sleep at the clocks
// it asks for alone, and each mixes what it mixes alone: the countdown and the stream state
// are the object's own.
TEST(Mixer4Scenario, InterleavedObjectsSleepWhenEachSleepsAlone) {
    // Each object settles, sleeps, is woken by a stream and settles again, at times of its own.
    using Setup = void (*)(sehost::Instance&);
    const Setup setups[2] = {
        [](sehost::Instance& m) {
            m.SetValue(kVolume1, 0, 0.5f);
            m.SetStream(kInput1, 0, Signal);
            m.SetValue(kInput1, 700, 0.3f);
            m.SetStream(kVolume1, 3000, Signal);
            m.SetValue(kVolume1, 3500, 0.25f);
        },
        [](sehost::Instance& m) {
            m.SetValue(kInput2, 0, 0.5f);
            m.SetStream(kVolume2, 0, Signal);
            m.SetValue(kVolume2, 1900, 0.75f);
            m.SetStream(kMainVolume, 2600, Signal);
            m.SetValue(kMainVolume, 4100, 0.5f);
        }};
    const uint32_t kLength = 6000, kBlock = 128;
    auto sleeps_of = [](const sehost::Instance& m) {
        std::vector<uint32_t> clocks;
        for (const sehost::HostCall& c : m.CallsWith(HC_SLEEP)) clocks.push_back(c.clock);
        return clocks;
    };
    std::vector<uint32_t> alone_sleeps[2];
    std::vector<float> alone_out[2];
    for (int k = 0; k < 2; ++k) {
        auto m = NewMixer(int32_t(kBlock));
        setups[k](*m);
        m->Open();
        m->Run(kLength);
        alone_sleeps[k] = sleeps_of(*m);
        alone_out[k] = m->Output(kOutput);
        ASSERT_GE(alone_sleeps[k].size(), 2u) << "object " << k << " settles twice";
    }
    EXPECT_NE(alone_sleeps[0], alone_sleeps[1]);

    sehost_test::CheckedInstance both[2] = {NewMixer(int32_t(kBlock)), NewMixer(int32_t(kBlock))};
    for (int k = 0; k < 2; ++k) {
        setups[k](*both[k]);
        both[k]->Open();
    }
    for (uint32_t done = 0; done < kLength; done += kBlock)
        for (auto& m : both) m->Run(std::min(kBlock, kLength - done));
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(sleeps_of(*both[k]), alone_sleeps[k]) << "object " << k;
        EXPECT_EQ(both[k]->Output(kOutput), alone_out[k]) << "object " << k;
    }
}

}  // namespace
}  // namespace mixer4_test

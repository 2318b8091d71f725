// Whole runs through the stand-in host: streams that start, stop and settle, sleep, and
// waking up with the response that "Response" selects.
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace mixer4_test

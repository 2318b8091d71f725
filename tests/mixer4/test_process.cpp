// The three process functions: the gains of both responses, start offsets and counts, and the
// countdown with its sleep requests.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <random>

#include "mixer_fixture.h"

namespace mixer4_test {
namespace {

enum class Fn { Exponential, Linear, Countdown };

// Sets every input's value at position 0 to 1.0 (so no silence test holds) and selects f the
// way status events would: one pin streaming with "Response" 0 or 1, or everything settled.
void Select(MixerFixture& h, Fn f) {
    for (int32_t p = kInput1; p <= kMainVolume; ++p) h.buffer[p][0] = 1.0f;
    h.SetResponse(f == Fn::Linear ? 1 : 0);
    if (f == Fn::Countdown) {
        h.AllInputs(ST_STATIC);
    } else {
        h.Status(kVolume2, ST_STREAMING);
    }
}

struct GainCase {
    Fn function;
    float volume, main, gain;
};

TEST(Mixer4Process, GainsOfBothResponses) {
    const GainCase cases[] = {
        {Fn::Exponential, 0.5f, 1.0f, 0.25f},   {Fn::Exponential, 0.5f, 0.5f, 0.0625f},
        {Fn::Linear, 0.5f, 1.0f, 0.5f},         {Fn::Linear, 0.5f, 0.5f, 0.25f},
        {Fn::Exponential, -0.5f, 1.0f, 0.25f},  {Fn::Linear, -0.5f, 1.0f, -0.5f},
        {Fn::Exponential, 1.0f, -0.5f, 0.25f},  {Fn::Linear, 1.0f, -0.5f, -0.5f},
        {Fn::Exponential, 2.0f, 1.0f, 4.0f},    {Fn::Linear, 2.0f, 1.5f, 3.0f},
        {Fn::Countdown, 0.5f, 0.5f, 0.0625f},   {Fn::Countdown, -0.5f, 1.0f, 0.25f},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.function) << " volume " << c.volume << " main "
                                        << c.main);
        MixerFixture h;
        h.Open();
        Select(h, c.function);
        // Channel 1 only: "Input 1" 0.5, the other channels' volumes at 0.
        for (int32_t i = 1; i < MixerFixture::kLen; ++i) {
            h.buffer[kInput1][i] = 0.5f;
            h.buffer[kVolume1][i] = c.volume;
            h.buffer[kMainVolume][i] = c.main;
            for (int32_t p : {kInput2, kInput3, kInput4}) h.buffer[p][i] = 0.75f;
            for (int32_t p : {kVolume2, kVolume3, kVolume4}) h.buffer[p][i] = 0.0f;
        }
        h.Process(1, MixerFixture::kLen - 1);
        for (int32_t i = 1; i < MixerFixture::kLen; ++i)
            ASSERT_EQ(h.buffer[kOutput][i], 0.5f * c.gain) << "sample " << i;
    }
}

// Until a status arrives the mix is exponential, even when the patch stored "Linear".
TEST(Mixer4Process, ExponentialRightAfterOpen) {
    MixerFixture h;
    h.SetResponse(1);
    h.Open();
    for (int32_t i = 0; i < 8; ++i) {
        h.buffer[kInput1][i] = 0.5f;
        h.buffer[kVolume1][i] = 0.5f;
        h.buffer[kMainVolume][i] = 1.0f;
    }
    h.Process(0, 8);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(h.buffer[kOutput][i], 0.125f);
    EXPECT_EQ(h.Count(HC_SLEEP), 0);
}

// A call at any offset and of any length gives, sample by sample, what calls of one sample
// give; nothing outside the stretch is written, and a count of 0 or less writes nothing.
TEST(Mixer4Process, StretchesEqualRunsOfSingleSamples) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    const float kUntouched = 12345.0f;
    for (Fn f : {Fn::Exponential, Fn::Linear, Fn::Countdown}) {
        MixerFixture h;
        h.Open();
        Select(h, f);
        for (int32_t p = kInput1; p <= kMainVolume; ++p)
            for (int32_t i = 0; i < MixerFixture::kLen; ++i) h.buffer[p][i] = value(rng);
        for (int32_t start : {0, 1, 2, 3, 5, 17}) {
            for (int32_t count : {-3, 0, 1, 2, 3, 4, 5, 6, 7, 13, 33}) {
                SCOPED_TRACE(testing::Message() << int(f) << " start " << start << " count " << count);
                h.Fill(kOutput, kUntouched);
                h.Process(start, count);
                float whole[MixerFixture::kLen];
                memcpy(whole, h.buffer[kOutput], sizeof whole);

                h.Fill(kOutput, kUntouched);
                for (int32_t i = 0; i < count; ++i) h.Process(start + i, 1);
                for (int32_t i = 0; i < MixerFixture::kLen; ++i) {
                    const bool inside = i >= start && i < start + count;
                    if (!inside) {
                        ASSERT_EQ(whole[i], kUntouched) << "sample " << i;
                        continue;
                    }
                    ASSERT_EQ(memcmp(&whole[i], &h.buffer[kOutput][i], 4), 0) << "sample " << i;
                    const float in[4] = {h.buffer[kInput1][i], h.buffer[kInput2][i],
                                         h.buffer[kInput3][i], h.buffer[kInput4][i]};
                    const float vol[4] = {h.buffer[kVolume1][i], h.buffer[kVolume2][i],
                                          h.buffer[kVolume3][i], h.buffer[kVolume4][i]};
                    const float main = h.buffer[kMainVolume][i];
                    ASSERT_EQ(whole[i], f == Fn::Linear ? ExpectedLinear(in, vol, main)
                                                        : ExpectedExponential(in, vol, main))
                        << "sample " << i;
                }
            }
        }
    }
}

// Calls of ProcessCountdown after the decision, with the 1-based numbers of the calls that
// ask for sleep.
struct SleepCase {
    int32_t block_size;
    std::vector<int32_t> counts;
    std::vector<int32_t> sleeping_calls;
};

TEST(Mixer4Process, CountdownAsksForSleepAfterOneBlock) {
    const SleepCase cases[] = {
        {1024, {256, 256, 256, 256, 256, 256}, {4, 5, 6}},
        {1024, {1000, 1000, 1000}, {2, 3}},
        {1024, {1024, 1}, {1, 2}},
        {1024, {1023, 1, 0, 0}, {2, 3, 4}},   // a count of 0 repeats the request ...
        {1024, {0, 0, 1024}, {3}},            // ... but asks nothing while samples remain
        {1024, {1023, -5, 1}, {3}},           // a negative count is no progress
        {4, {3, 3}, {2}},
        {0, {0, 1}, {1, 2}},                  // nothing to count down: sleep at once
        {-7, {2}, {1}},
    };
    for (const SleepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "block size " << c.block_size << ", "
                                        << c.counts.size() << " calls, first " << c.counts[0]);
        MixerFixture h;
        h.SetBlockSize(c.block_size);
        h.Open();
        Select(h, Fn::Countdown);
        std::vector<int32_t> sleeping;
        for (size_t k = 0; k < c.counts.size(); ++k) {
            const int32_t before = h.Count(HC_SLEEP);
            h.Process(0, c.counts[k]);
            const int32_t asked = h.Count(HC_SLEEP) - before;
            ASSERT_LE(asked, 1);
            if (asked) sleeping.push_back(int32_t(k) + 1);
        }
        EXPECT_EQ(sleeping, c.sleeping_calls);
    }
}

// A new settled decision restarts the count, also while the countdown is selected.
TEST(Mixer4Process, EverySettledDecisionRestartsTheCount) {
    MixerFixture h;
    h.SetBlockSize(64);
    h.Open();
    Select(h, Fn::Countdown);
    h.Process(0, 64);
    EXPECT_EQ(h.Count(HC_SLEEP), 1);
    h.Status(kInput3, ST_ONCE);
    h.Process(0, 63);
    EXPECT_EQ(h.Count(HC_SLEEP), 1);
    h.Process(0, 1);
    EXPECT_EQ(h.Count(HC_SLEEP), 2);
}

// Long after the request the count keeps falling but never wraps round to a positive value:
// every further call asks again.
TEST(Mixer4Process, CountdownNeverWraps) {
    MixerFixture h;
    h.SetBlockSize(INT_MIN + 10);  // stored unchecked; the count starts there
    h.Open();
    Select(h, Fn::Countdown);
    for (int k = 0; k < 4; ++k) {
        const int32_t before = h.Count(HC_SLEEP);
        h.Process(0, MixerFixture::kLen);
        ASSERT_EQ(h.Count(HC_SLEEP), before + 1) << "call " << k;
    }
}

}  // namespace
}  // namespace mixer4_test

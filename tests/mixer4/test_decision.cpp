// PinStatusChanged: the statuses and values it reads, the status it sends for "Output" and the
// process function it selects, row by row of the mixer's decision table.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "mixer_fixture.h"

namespace mixer4_test {
namespace {

enum class Fn { Exponential, Linear, Countdown, Unknown };

const char* Name(Fn f) {
    switch (f) {
    case Fn::Exponential: return "ProcessExponential";
    case Fn::Linear: return "ProcessLinear";
    case Fn::Countdown: return "ProcessCountdown";
    default: return "unknown";
    }
}

// Which process function is selected, told by what it does with one sample at the last buffer
// position (status decisions read position 0 only). Needs a block size of 1, set before the
// decision, so that the countdown asks for sleep after that one sample.
Fn Probe(MixerFixture& h) {
    const int32_t at = MixerFixture::kLen - 1;
    const float in[4] = {0.5f, 0.25f, -0.75f, 1.0f}, vol[4] = {0.5f, 0.25f, 0.125f, 0.75f};
    const float main = 0.5f;
    for (int k = 0; k < 4; ++k) {
        h.buffer[kInput1 + 2 * k][at] = in[k];
        h.buffer[kVolume1 + 2 * k][at] = vol[k];
    }
    h.buffer[kMainVolume][at] = main;
    h.buffer[kOutput][at] = -99.0f;
    const int32_t sleeps = h.Count(HC_SLEEP);
    h.Process(at, 1);
    const float out = h.buffer[kOutput][at];
    const bool slept = h.Count(HC_SLEEP) > sleeps;
    if (out == ExpectedExponential(in, vol, main)) return slept ? Fn::Countdown : Fn::Exponential;
    if (out == ExpectedLinear(in, vol, main) && !slept) return Fn::Linear;
    return Fn::Unknown;
}

const float kNaN = NAN;

// One decision. status: nine letters for pins 0 to 8, S = ST_STATIC, O = ST_ONCE,
// T = ST_STREAMING. Every pin's event is delivered in index order except `trigger`, which comes
// last; so an O on another pin is reported and gone (back to ST_STATIC) by the time of the
// decision that is checked. value: each pin's value at the current clock.
struct Row {
    const char* what;
    const char* status;
    int32_t trigger;
    float value[kMainVolume + 1];  // I1 V1 I2 V2 I3 V3 I4 V4 M
    int16_t response;
    int32_t output_status;
    Fn function;
    std::vector<int32_t> reads;  // pins whose value the decision read, in order
};

const Row kRows[] = {
    // row 1: inputs silent
    {"settled inputs at 0.0 and -0.0, volumes streaming", "STSTSTSTS", 1,
     {0, 1, -0.0f, 1, 0, 1, 0, 1, 1}, 0, ST_ONCE, Fn::Countdown, {0, 2, 4, 6}},
    {"inputs at 0.0 but one streams", "SSSSTSSSS", 4, {0, 1, 0, 1, 0, 1, 0, 1, 1}, 0,
     ST_STREAMING, Fn::Exponential, {8, 1}},
    {"settled inputs, a NaN among the zeros", "SSSSSSSTS", 7, {0, 1, 0, 1, kNaN, 1, 0, 1, 1}, 0,
     ST_STREAMING, Fn::Exponential, {0, 2, 4, 8}},
    // row 2: main volume silent
    {"main volume settled at 0.0", "TSTSTSTSS", 8, {1, 1, 1, 1, 1, 1, 1, 1, 0}, 0, ST_ONCE,
     Fn::Countdown, {8}},
    {"main volume settled at -0.0", "TTTTTTTTS", 0, {1, 1, 1, 1, 1, 1, 1, 1, -0.0f}, 1,
     ST_ONCE, Fn::Countdown, {8}},
    {"main volume streaming at 0.0", "SSSSSSSST", 8, {1, 1, 1, 1, 1, 1, 1, 1, 0}, 0,
     ST_STREAMING, Fn::Exponential, {0, 1}},
    {"main volume settled at NaN", "SSTSSSSSS", 2, {1, 1, 1, 1, 1, 1, 1, 1, kNaN}, 0,
     ST_STREAMING, Fn::Exponential, {8, 1}},
    // row 3: volumes silent
    {"channel volumes settled at 0.0", "TSTSTSTSS", 6, {1, 0, 1, 0, 1, -0.0f, 1, 0, 1}, 0,
     ST_ONCE, Fn::Countdown, {8, 1, 3, 5, 7}},
    {"channel volumes at 0.0 but one streams", "TSSSSSSTS", 7, {1, 0, 1, 0, 1, 0, 1, 0, 1}, 0,
     ST_STREAMING, Fn::Exponential, {8}},
    // rows 4 to 6: something streams, "Response" decides
    {"streaming, response 0", "SSSSSSSST", 8, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, ST_STREAMING,
     Fn::Exponential, {0, 1}},
    {"streaming, response 1", "TSSSSSSSS", 0, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, ST_STREAMING,
     Fn::Linear, {8, 1}},
    {"streaming delivered first, a static pin last", "STSSSSSSS", 8, {1, 1, 1, 1, 1, 1, 1, 1, 1},
     1, ST_STREAMING, Fn::Linear, {0, 8}},
    // response 2 and -1 would keep what the earlier, all-settled decisions selected, the
    // countdown; since "Output" now streams, the countdown gives way to the exponential mix
    {"streaming, response 2", "SSSSSSSST", 8, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 2, ST_STREAMING,
     Fn::Exponential, {0, 1}},
    {"streaming, response -1", "SSSSSSSST", 8, {1, 1, 1, 1, 1, 1, 1, 1, 1}, -1, ST_STREAMING,
     Fn::Exponential, {0, 1}},
    // row 7: none streaming, one ST_ONCE
    {"one pin changed once, response 1", "SSSSSOSSS", 5, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 1,
     ST_ONCE, Fn::Countdown, {0, 8, 1}},
    // row 8: all settled; an ST_ONCE reported earlier reads ST_STATIC now
    {"all settled", "SSSSSSSSS", 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, ST_STATIC, Fn::Countdown,
     {0, 8, 1}},
    {"an earlier ST_ONCE is over", "SSOSSSSSS", 7, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, ST_STATIC,
     Fn::Countdown, {0, 8, 1}},
};

int32_t StatusOf(char c) { return c == 'T' ? ST_STREAMING : c == 'O' ? ST_ONCE : ST_STATIC; }

TEST(Mixer4Decision, TableRowByRow) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        MixerFixture h;
        h.SetBlockSize(1);
        h.Open();
        for (int32_t p = kInput1; p <= kMainVolume; ++p) h.buffer[p][0] = row.value[p];
        h.SetResponse(row.response);
        for (int32_t p = kInput1; p <= kMainVolume; ++p)
            if (p != row.trigger) h.Status(p, StatusOf(row.status[p]));
        h.ClearCalls();
        h.Status(row.trigger, StatusOf(row.status[row.trigger]));

        EXPECT_EQ(h.IndicesOf(HC_SET_PIN_STATUS), std::vector<int32_t>{kOutput});
        EXPECT_EQ(h.LastOutputStatus(), row.output_status);
        EXPECT_EQ(h.IndicesOf(HC_GET_BUFFER_START_CLOCK), row.reads);
        EXPECT_EQ(h.Count(HC_SLEEP), 0) << "a decision never asks for sleep itself";
        const Fn f = Probe(h);
        EXPECT_EQ(f, row.function) << Name(f) << " selected";
    }
}

// The pin that reports ST_ONCE shows it during its own call only.
TEST(Mixer4Decision, OnceLastsForItsOwnCall) {
    MixerFixture h;
    h.Open();
    for (int32_t p = kInput1; p <= kMainVolume; ++p) h.buffer[p][0] = 1.0f;
    h.Status(kVolume3, ST_ONCE);
    EXPECT_EQ(h.LastOutputStatus(), ST_ONCE);
    h.Status(kInput1, ST_STATIC);
    EXPECT_EQ(h.LastOutputStatus(), ST_STATIC);
}

TEST(Mixer4Decision, OutputStatusCarriesTheSampleClock) {
    MixerFixture h;
    h.Open();
    h.SetClock(1234567);
    h.SetBufferStart(1234567);
    h.ClearCalls();
    h.Status(kInput2, ST_STREAMING);
    ASSERT_EQ(h.Count(HC_SET_PIN_STATUS), 1);
    for (const Call& c : h.Calls()) {
        if (c.opcode == HC_SET_PIN_STATUS) {
            EXPECT_EQ(c.pointer, 1234567u);
        }
    }
}

// The host hears of a new process function only when it changes; the output status goes out
// on every call.
TEST(Mixer4Decision, ResponseChangeReachesTheHostOnce) {
    MixerFixture h;
    for (int32_t p = kInput1; p <= kMainVolume; ++p) h.buffer[p][0] = 1.0f;
    h.SetResponse(0);
    h.ClearCalls();
    h.Open();
    EXPECT_EQ(h.Count(HC_PROCESS_FUNCTION_CHANGED), 1) << "Open selects the exponential mix";
    h.Status(kInput1, ST_STREAMING);
    EXPECT_EQ(h.Count(HC_PROCESS_FUNCTION_CHANGED), 1) << "still exponential";
    const SEProcessFunction exponential = h.Function();

    h.SetResponse(1);
    h.ClearCalls();
    h.Status(kInput1, ST_STREAMING);
    EXPECT_EQ(h.Count(HC_PROCESS_FUNCTION_CHANGED), 1);
    EXPECT_NE(h.Function(), exponential);
    h.ClearCalls();
    h.Status(kInput1, ST_STREAMING);
    EXPECT_EQ(h.Count(HC_PROCESS_FUNCTION_CHANGED), 0);
    EXPECT_EQ(h.Count(HC_SET_PIN_STATUS), 1);
    EXPECT_EQ(h.LastOutputStatus(), ST_STREAMING);

    // A settled decision selects the countdown; a further one keeps it without telling.
    h.ClearCalls();
    h.Status(kInput1, ST_STATIC);
    EXPECT_EQ(h.Count(HC_PROCESS_FUNCTION_CHANGED), 1);
    h.ClearCalls();
    h.Status(kInput1, ST_STATIC);
    EXPECT_EQ(h.Count(HC_PROCESS_FUNCTION_CHANGED), 0);
}

// A host that keeps fewer pins than the mixer describes: events reach bound pins, but the
// mixer has no output pin to report to and changes nothing.
TEST(Mixer4Decision, TooFewPinsChangesNothing) {
    MixerFixture h(kOutput);  // pins up to, not including, "Output"
    h.Open();
    const SEProcessFunction opened = h.Function();
    h.ClearCalls();
    h.Status(kInput1, ST_STATIC);
    EXPECT_EQ(h.Calls().size(), 0u);
    EXPECT_EQ(h.Function(), opened);
}

}  // namespace
}  // namespace mixer4_test

// Times on render's command line: seconds as written, to sample clocks exactly.
#include <gtest/gtest.h>
#include <stdint.h>

#include "core/core.h"

namespace {

// Tables of texts go through modhost::ParseTime, which turns decimal seconds and a sample rate
// into a clock. The tests pin down the three outcomes: an exact product with halves rounded up, a
// product too large for 64 bits, and a refused text.
TEST(Times, ExactDecimalRoundedHalvesUpwards) {
    struct Case {
        const char* text;
        uint32_t rate;
        uint64_t clock;
    } cases[] = {
        {"0", 48000, 0},
        {"0.35", 48000, 16800},
        {"0.575", 44100, 25358},     // 25357.5 exactly; in binary a hair below the half
        {"1.275", 44100, 56228},     // likewise
        {"0.5749999", 44100, 25357},
        {"2.5e-5", 20000, 1},        // 0.5
        {"2.4999e-5", 20000, 0},
        {".5", 3, 2},                // 1.5
        {"5.", 7, 35},
        {"000.00100", 48000, 48},
        {"1E+1", 48000, 480000},
        {"12e-1", 10, 12},
        {"1e-400", 48000, 0},
        {"89478.4853", 48000, 4294967294},
        {"1e10", 48000, 480000000000000},
    };
    for (const Case& c : cases) {
        // No case expects 12345, so a parse that succeeds without storing a clock fails the
        // comparison.
        uint64_t clock = 12345;
        EXPECT_TRUE(modhost::ParseTime(c.text, c.rate, &clock)) << c.text;
        EXPECT_EQ(clock, c.clock) << c.text << " at " << c.rate;
    }
}

TEST(Times, PastSixtyFourBitsSaturates) {
    uint64_t clock = 0;
    // Too large is still a success. 400000000000000 * 48000 is 1.92e19, just above the 64-bit
    // limit of about 1.845e19.
    for (const char* text : {"1e15", "1e30", "400000000000000", "1e1000000000"}) {
        EXPECT_TRUE(modhost::ParseTime(text, 48000, &clock)) << text;
        EXPECT_EQ(clock, UINT64_MAX) << text;
    }
}

TEST(Times, RefusesWhatIsNoTime) {
    uint64_t clock = 0;
    // Several of these, such as " 1", "+1", "nan" and "0x10", are numbers to strtod.
    for (const char* text : {"", ".", "-1", "+1", " 1", "1 ", "nan", "inf", "0x10", "1e", "1e+", "1.2.3", "5s", "1,5"})
        EXPECT_FALSE(modhost::ParseTime(text, 48000, &clock)) << '"' << text << '"';
}

}  // namespace

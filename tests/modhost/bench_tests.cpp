// bench_tests.cpp - modhost bench's figures on their own: min, median, 99th percentile (nearest
// rank), max and mean of durations in the host's clock ticks, and their shares of the budget.
#include <gtest/gtest.h>

#include "bench/measure.h"

namespace {

using modhost::bench::Figures;
using modhost::bench::Json;
using modhost::bench::Options;

// Durations in ticks and the figures they give, in ticks.
struct Case {
    const char* name;
    std::vector<uint64_t> ticks;
    double min, median, p99, max, mean;
};

// 1..n in a shuffled order, and a tail of one slow call.
std::vector<uint64_t> Shuffled(uint64_t n) {
    std::vector<uint64_t> v;
    for (uint64_t i = 0; i < n; ++i) v.push_back((i * 37) % n + 1);
    return v;
}

class FiguresOf : public ::testing::TestWithParam<Case> {};

TEST_P(FiguresOf, Ticks) {
    const Case& c = GetParam();
    Options o;  // 1024 samples at 48000 Hz: 21333.3 µs a block
    const Json f = Figures(c.ticks, c.ticks.size(), o);
    const double us = 1e6 / double(sehost::SteadyTicksPerSecond());
    ASSERT_EQ(f["calls"], c.ticks.size());
    const std::pair<const char*, double> wanted[] = {
        {"min", c.min}, {"median", c.median}, {"p99", c.p99}, {"max", c.max}, {"mean", c.mean}};
    for (const auto& [key, ticks] : wanted) {
        EXPECT_NEAR(f["us"][key].get<double>(), ticks * us, 1e-9 * ticks * us) << key;
        EXPECT_NEAR(f["share"][key].get<double>(), ticks * us / (1024e6 / 48000), 1e-12) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bench, FiguresOf,
    ::testing::Values(Case{"one", {7}, 7, 7, 7, 7, 7},
                      Case{"odd", {5, 1, 3}, 1, 3, 5, 5, 3},
                      Case{"even", {4, 1, 3, 2}, 1, 2.5, 4, 4, 2.5},
                      Case{"hundred", Shuffled(100), 1, 50.5, 99, 100, 50.5},   // rank 99 of 100
                      Case{"thousand", Shuffled(1000), 1, 500.5, 990, 1000, 500.5},
                      Case{"hundred_and_one", Shuffled(101), 1, 51, 100, 101, 51}),  // rank ceil(99.99) = 100
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// No call: the count, and null figures. Calls past the room kept: the figures are of those kept.
TEST(Figures, NoneAndKept) {
    Options o;
    const Json none = Figures({}, 0, o);
    EXPECT_EQ(none["calls"], 0);
    EXPECT_TRUE(none["us"].is_null() && none["share"].is_null());
    const Json kept = Figures({2, 4}, 5, o);
    EXPECT_EQ(kept["calls"], 5);
    EXPECT_EQ(kept["kept"], 2);
}

// What the search compares: the mean without the slowest 1 %, so that one interrupt does not
// choose a setting.
TEST(Figures, TrimmedMeanLeavesOutTheSlowest) {
    std::vector<uint64_t> ticks(99, 10);
    ticks.push_back(1000000);
    const double us = 1e6 / double(sehost::SteadyTicksPerSecond());
    EXPECT_NEAR(modhost::bench::TrimmedMeanUs(ticks), 10 * us, 1e-9);
    EXPECT_NEAR(modhost::bench::TrimmedMeanUs({4, 6}), 5 * us, 1e-9);
}

}  // namespace

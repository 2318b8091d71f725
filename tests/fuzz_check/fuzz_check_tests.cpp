// FUZZ_CHECK reports the broken invariant with its numbers and aborts, with and without NDEBUG.
#include <gtest/gtest.h>

void BrokenCheckWithNdebug(long a);
void BrokenCheckWithoutNdebug(long a);

TEST(FuzzCheck, HoldsInEveryBuildType) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (void (*probe)(long) : {&BrokenCheckWithNdebug, &BrokenCheckWithoutNdebug}) {
        probe(0);  // a kept invariant passes
        EXPECT_DEATH(probe(3), "fuzz invariant broken: a == 0 \\(3, 7\\)");
    }
}

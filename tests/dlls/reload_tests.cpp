// The shipped libraries loaded and unloaded 3000 times in one process, making and closing an
// object each time: nothing stays behind (memory, thread-local slots, handles, the library
// itself). Also a plug-in whose static objects take 64 KiB at each load: their destructors
// give it back at each unload. The same measurement as modhost's library.reload check, with the limits a release
// must meet.
#include <gtest/gtest.h>

#include "sehost/host.h"

namespace {

struct Shipped {
    const char* name;
    const char* path;
};

class Reload : public ::testing::TestWithParam<Shipped> {};

TEST_P(Reload, ThreeThousandCyclesLeaveNothingBehind) {
    const sehost::ReloadReport r = sehost::MeasureReloads(GetParam().path, 3000);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_LE(r.MemoryPerCycle(), 1024) << r.Summary();
    EXPECT_EQ(r.SlotsKept(), 0) << r.Summary();
    EXPECT_LE(r.HandlesKept(), 0) << r.Summary();
    EXPECT_FALSE(r.still_loaded);
    RecordProperty("summary", r.Summary());
    printf("%s: %s\n", GetParam().name, r.Summary().c_str());
}

INSTANTIATE_TEST_SUITE_P(Shipped, Reload,
                         ::testing::Values(Shipped{"mixer4", MIXER4_LIBRARY},
                                           Shipped{"chanmap", CHANMAP_LIBRARY},
                                           Shipped{"static_objects", STATIC_OBJECTS_LIBRARY}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

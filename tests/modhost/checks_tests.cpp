// Two rules of validate's checks on their own: the status rule of process.status_truth on
// hand-made outputs, and the import watch of process.realtime on a plug-in that allocates in
// every process call.
#include <gtest/gtest.h>

#include <thread>

#include "validate/checks/status.h"
#include "validate/interpose.h"
#include "sehost/host.h"

using namespace modhost;
using sehost::StatusNotice;

namespace {

TEST(StatusTruth, EachStatusHoldsFromItsClockToTheNext) {
    const std::vector<float> ramp = {0, 1, 2, 3, 4, 5, 6, 7};  // a change at every clock
    const std::vector<float> step = {0, 0, 0, 5, 5, 5, 5, 5};  // one change, at clock 3
    const std::vector<float> zeros = {0, -0.0f, 0, -0.0f, 0, 0, 0, 0};
    const struct {
        const char* what;
        std::vector<StatusNotice> notices;
        const std::vector<float>& samples;
        int clock;  // of the change reported, or -1 for none
    } cases[] = {
        {"never announced", {}, ramp, -1},
        {"static", {{1, 0, ST_STATIC}}, ramp, 1},
        {"once at the change", {{1, 3, ST_ONCE}}, step, -1},
        {"once before the change", {{1, 2, ST_ONCE}}, step, 3},
        {"static at the change", {{1, 0, ST_STREAMING}, {1, 3, ST_STATIC}}, step, 3},
        {"static after the change", {{1, 0, ST_STREAMING}, {1, 4, ST_STATIC}}, step, -1},
        {"static at clock 0", {{1, 0, ST_STATIC}}, step, 3},
        {"static replaced at its clock by once", {{1, 3, ST_STATIC}, {1, 3, ST_ONCE}}, step, -1},
        {"static until streaming", {{1, 0, ST_STATIC}, {1, 1, ST_STREAMING}}, ramp, -1},
        {"the later of two at one clock wins", {{1, 0, ST_ONCE}, {1, 0, ST_STREAMING}}, ramp, -1},
        {"the later of two at one clock wins (static)", {{1, 0, ST_STREAMING}, {1, 0, ST_ONCE}}, ramp, 1},
        {"sent in another order than their clocks", {{1, 5, ST_STREAMING}, {1, 0, ST_STATIC}}, step, 3},
        {"zeros of either sign", {{1, 0, ST_STATIC}}, zeros, -1},
        {"a status past the end", {{1, 20, ST_STATIC}}, ramp, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string untruth = FirstUntruth(c.notices, c.samples);
        if (c.clock < 0) {
            EXPECT_EQ(untruth, "");
        } else {
            EXPECT_NE(untruth.find("at clock " + std::to_string(c.clock) + ","), std::string::npos)
                << untruth;
        }
    }
}

// Counted: the library's own calls, on the thread that set the counting, while it is set.
TEST(ImportWatch, CountsTheLibrarysCallsOnTheHostsThreadWhileCounting) {
    std::string error;
    auto library = sehost::Library::Open(MODHOST_TEST_ALLOCATES_LIBRARY, nullptr, &error);
    ASSERT_NE(library, nullptr) << error;
    // operator new[] and delete[] in the Linux library; in the DLL its static runtime's
    // malloc and free.
    const std::vector<std::string> names = {"malloc", "free", "_ZnajRKSt9nothrow_t", "_ZdaPv"};
    ASSERT_GT(InterposeImports(*library, names, &error), 0) << error;
    sehost::InstanceOptions options;
    options.block_size = 8;
    auto object = sehost::Instance::Create(*library, options, &error);
    ASSERT_NE(object, nullptr) << error;
    object->Open();
    object->Run(16);  // not counted yet

    CountImportsIn("a process call", false, 7);
    object->Raw().Process(0, 8);
    std::thread([&] { object->Raw().Process(0, 8); }).join();  // another thread: the plug-in's
    { std::vector<float> the_tests_own(100); }                  // the caller's own heap
    CountImportsIn("an EV_MIDI event", true, 9);
    object->Raw().Process(0, 8);
    CountImportsIn(nullptr, false, 0);
    object->Raw().Process(0, 8);  // stopped

    const std::vector<ImportCalls> calls = CountedImports();
    ASSERT_EQ(calls.size(), 2u);
    for (const ImportCalls& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.in_process, 1u);
        EXPECT_EQ(c.in_events, 1u);
        EXPECT_EQ(c.first_clock, 7u);
        EXPECT_EQ(c.first_in, "a process call");
    }
}

}  // namespace

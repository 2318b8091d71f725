// Nothing is allocated after Open. The library's own malloc and free imports are replaced by
// counting ones (counted_heap.h), so the count covers chanmap's allocations alone, on
// Linux and in the Windows DLL alike.
#include <gtest/gtest.h>

#include "chanmap_library.h"
#include "counted_heap.h"

namespace {
using sehost_test::g_heap;

TEST(ChanmapAllocation, NothingAllocatedAfterOpen) {
    using namespace chanmap_test;
    ASSERT_TRUE(sehost_test::CountHeap(Chanmap()));
    // The host keeps no record of the calls and has room for every message sent, so that
    // whatever is counted after Open is the plug-in's.
    sehost::InstanceOptions options;
    options.record_calls = false;
    options.reserve_records = 8192;
    auto inst = sehost_test::CreateChecked(Chanmap(), options);
    ASSERT_NE(inst, nullptr);

    // The count reaches into the plug-in: opening the object allocates its pins.
    const int before_open = g_heap.requests;
    inst->Open();
    const int open_news = g_heap.requests - before_open;

    // Everything the object does after Open, driven straight through the record: messages
    // mapped, dropped and passed, table changes, status events, process calls, descriptions,
    // process-function info, notifications.
    const int news = g_heap.requests;
    const int deletes = g_heap.frees;
    SEPinProperties p;
    for (uint32_t clock = 0; clock < 4096; ++clock) {
        inst->Raw().SetClock(clock);
        inst->Raw().WriteList(kChannel1 + int32_t(clock % kChannels),
                              static_cast<int16_t>(static_cast<int32_t>(clock % 17) - 1));
        inst->Raw().WriteList(kMappingActive, static_cast<int16_t>((clock / 64) % 2));
        inst->Raw().DeliverMidi(static_cast<int32_t>(0x00403C80u + (clock % 0x80)));
        inst->Raw().DeliverStatus(int32_t(clock % kPins), ST_ONCE);
        if (clock % 32 == 0) inst->Raw().Process(0, 32);
        memset(&p, 0, sizeof p);
        inst->Dispatch(MD_DESCRIBE_PIN, static_cast<int32_t>(clock % 21), 0, &p);
        inst->Dispatch(MD_PROCESS_FUNCTION_INFO);
        inst->Dispatch(MD_NOTIFY, 3);
    }
    const int run_news = g_heap.requests - news;
    const int run_deletes = g_heap.frees - deletes;
    const uint64_t sent = inst->MidiSent();

    const int before_close = g_heap.frees;
    inst->Close();
    const int close_deletes = g_heap.frees - before_close;

    EXPECT_GE(open_news, 1) << "the pin array";
    EXPECT_EQ(run_news, 0);
    EXPECT_EQ(run_deletes, 0);
    EXPECT_GT(sent, 0u);
    EXPECT_GE(close_deletes, 2) << "MD_CLOSE frees the object and its pins";
}

}  // namespace

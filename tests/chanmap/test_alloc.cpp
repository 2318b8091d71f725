// Nothing is allocated after Open. The program replaces the global operator new and delete
// with counting ones; on Linux the plug-in's calls resolve to these, so the count covers
// chanmap as well (a Windows DLL carries its own runtime: this program is Linux only).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <new>

#include "chanmap_library.h"
#include "raw_host.h"

namespace {
int g_news = 0;
int g_deletes = 0;

void* Allocate(size_t size) {
    ++g_news;
    return malloc(size ? size : 1);
}
void Release(void* p) {
    if (!p) return;
    ++g_deletes;
    free(p);
}
}  // namespace

void* operator new(size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

TEST(ChanmapAllocation, NothingAllocatedAfterOpen) {
    const sehost::Library& library = chanmap_test::Chanmap();
    rawhost::RawHost host;

    // The count reaches into the plug-in: creating and opening the object allocates.
    const int before_open = g_news;
    ASSERT_TRUE(host.Create([&](int32_t i, int32_t t, SEHostCallback c, int32_t h) {
        return library.MakeModule(i, t, c, h);
    }));
    host.Open();
    const int open_news = g_news - before_open;

    // Everything the object does after Open: messages mapped, dropped and passed, table
    // changes, process calls, descriptions, process-function info, notifications.
    const int news = g_news;
    const int deletes = g_deletes;
    SEPinProperties p;
    for (uint32_t clock = 0; clock < 4096; ++clock) {
        host.clock = clock;
        *host.variables[clock % 16] = static_cast<int16_t>(static_cast<int32_t>(clock % 17) - 1);
        *host.variables[chanmap_test::kMappingActive] = static_cast<int16_t>((clock / 64) % 2);
        host.SendMidi(static_cast<int32_t>(0x00403C80u + (clock % 0x80)));
        host.Deliver(clock, EV_PIN_STATUS, ST_ONCE, reinterpret_cast<void*>(clock % 19));
        if (clock % 32 == 0) host.Process(0, 32);
        memset(&p, 0, sizeof p);
        host.Dispatch(MD_DESCRIBE_PIN, static_cast<int32_t>(clock % 21), 0, &p);
        host.Dispatch(MD_PROCESS_FUNCTION_INFO);
        host.Dispatch(MD_NOTIFY, 3);
    }
    const int run_news = g_news - news;
    const int run_deletes = g_deletes - deletes;
    const int sent = host.sent_count;

    const int before_close = g_deletes;
    host.Close();
    const int close_deletes = g_deletes - before_close;

    EXPECT_GE(open_news, 2) << "the object and its pin array";
    EXPECT_EQ(run_news, 0);
    EXPECT_EQ(run_deletes, 0);
    EXPECT_GT(sent, 0);
    EXPECT_GE(close_deletes, 2) << "MD_CLOSE frees the object and its pins";
}

}  // namespace

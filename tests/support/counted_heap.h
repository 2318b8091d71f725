// counted_heap.h - a plug-in library's own heap calls, counted: its malloc and free imports are
// replaced (sehost::ReplaceImport) by ones that count and, when asked, refuse. The count covers
// the library's allocations alone, on Linux and in the Windows DLL alike. A block handed out
// is filled with 0xA5, never left as the heap had it.
#ifndef TESTS_SUPPORT_COUNTED_HEAP_H
#define TESTS_SUPPORT_COUNTED_HEAP_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "sehost/host.h"

namespace sehost_test {

// What the counted libraries asked of the heap since the last Reset.
struct HeapCount {
    int requests = 0;  // malloc calls, refused ones too
    int frees = 0;     // free calls with a block
    int live = 0;      // blocks handed out and not yet freed
    int refuse = -1;   // the request answered null (0 the first one), or -1 for none

    void Reset(int refuse_request = -1) {
        *this = HeapCount{};
        refuse = refuse_request;
    }
};
inline HeapCount g_heap;

inline void* CountedMalloc(size_t size) {
    if (g_heap.requests++ == g_heap.refuse) return nullptr;
    void* p = malloc(size);
    if (!p) return nullptr;
    ++g_heap.live;
    memset(p, 0xA5, size);  // what the library reads before it writes shows
    return p;
}

inline void CountedFree(void* p) {
    if (p) {
        ++g_heap.frees;
        --g_heap.live;
    }
    free(p);
}

// Puts the counting malloc and free under `library`; false, with the test failed, when it does
// not import one of them.
inline bool CountHeap(const sehost::Library& library) {
    const bool malloc_counted =
        sehost::ReplaceImport(library, "malloc", reinterpret_cast<void*>(&CountedMalloc)) != nullptr;
    const bool free_counted =
        sehost::ReplaceImport(library, "free", reinterpret_cast<void*>(&CountedFree)) != nullptr;
    EXPECT_TRUE(malloc_counted) << library.Path() << " imports no malloc";
    EXPECT_TRUE(free_counted) << library.Path() << " imports no free";
    return malloc_counted && free_counted;
}

}  // namespace sehost_test

#endif  // TESTS_SUPPORT_COUNTED_HEAP_H

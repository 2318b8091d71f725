// Out of memory inside the shipped libraries, as they are: the library's own malloc import is
// replaced by one that refuses the n-th request, for n = 0, 1, 2, ... until every request of
// makeModule and Open is served. makeModule answers null when the object cannot be made; an
// object whose pins cannot be made stays inert (the mixer mixes nothing and tells the host
// nothing, the mapper drops MIDI) and answers every later call; whatever was allocated is
// freed at MD_CLOSE.
#include <gtest/gtest.h>

#include <string>

#include "counted_heap.h"
#include "sehost/host.h"

namespace {

using sehost_test::g_heap;

// The library at `path`, with malloc and free counted and malloc refusing at will.
std::unique_ptr<sehost::Library> LoadCounted(const char* path) {
    std::string message;
    auto library = sehost::Library::Open(path, nullptr, &message);
    EXPECT_NE(library, nullptr) << message;
    if (!library) return nullptr;
    sehost_test::CountHeap(*library);
    return library;
}

// Drives one object through a lifetime with the n-th allocation refused; answers whether a
// request was refused (false: every request was served, nothing left to refuse).
template <class Drive>
bool LifetimeRefusing(const sehost::Library& library, int n, Drive&& drive) {
    SCOPED_TRACE("request " + std::to_string(n) + " refused");
    g_heap.Reset(n);
    sehost::InstanceOptions options;
    std::string message;
    auto inst = sehost::Instance::Create(library, options, &message);
    if (!inst) {
        EXPECT_EQ(g_heap.requests, n + 1)
            << "makeModule answered null, but not for want of memory: " << message;
        EXPECT_EQ(g_heap.live, 0) << "a failed makeModule keeps memory";
        return true;
    }
    inst->Open();
    const bool refused = g_heap.requests > n;
    drive(*inst, refused);
    inst->Close();
    // (An inert mixer leaves its output unwritten, which the host lists; nothing else may be.)
    if (!refused) {
        EXPECT_TRUE(inst->Breaches().empty()) << sehost::FormatBreaches(inst->Breaches());
    }
    EXPECT_EQ(g_heap.live, 0) << "blocks left after MD_CLOSE";
    return refused;
}

TEST(OutOfMemory, MixerFailsCleanlyAtEveryAllocation) {
    auto library = LoadCounted(MIXER4_LIBRARY);
    ASSERT_NE(library, nullptr);
    int n = 0;
    while (LifetimeRefusing(*library, n, [](sehost::Instance& inst, bool refused) {
        inst.SetStream(0, 0, [](uint32_t clock) { return float(clock % 100) / 100.0f; });
        inst.SetStream(1, 0, [](uint32_t) { return 1.0f; });
        inst.Run(4096);
        inst.Dispatch(MD_DESCRIBE_PIN, 0, 0, nullptr);
        inst.Dispatch(MD_PROCESS_FUNCTION_INFO);
        if (refused) {
            EXPECT_TRUE(inst.CallsWith(HC_PROCESS_FUNCTION_CHANGED).empty()) << "it mixes";
            EXPECT_TRUE(inst.CallsWith(HC_SET_PIN_STATUS).empty()) << "it tells the host a status";
        } else {
            EXPECT_FALSE(inst.CallsWith(HC_SET_PIN_STATUS).empty());
        }
    }))
        ++n;
    EXPECT_GE(n, 2) << "the object and its pins";
}

TEST(OutOfMemory, MapperFailsCleanlyAtEveryAllocation) {
    auto library = LoadCounted(CHANMAP_LIBRARY);
    ASSERT_NE(library, nullptr);
    int n = 0;
    while (LifetimeRefusing(*library, n, [](sehost::Instance& inst, bool refused) {
        const int32_t midi_in = 16;
        for (uint32_t clock = 0; clock < 64; clock += 8) inst.SendMidi(midi_in, clock, 0x00403C90);
        inst.Run(128);
        EXPECT_EQ(inst.MidiOut().empty(), refused);
    }))
        ++n;
    EXPECT_GE(n, 2) << "the object and its pins";

    // The GUI object: null without memory, and nothing kept.
    g_heap.Reset(0);
    EXPECT_EQ(library->MakeModule(0, OT_GUI_OBJECT, nullptr, 0), nullptr);
    EXPECT_EQ(g_heap.live, 0);
}

}  // namespace

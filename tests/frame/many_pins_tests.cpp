// A module with more bound pins than the frame's walk keeps on its stack (many_pins_module: 40
// inputs and an output): the bindings grow to the heap, the first 32 are carried over, and
// when the growth (or anything else in Open) finds no memory the module has no pins at all.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "breach_check.h"
#include "counted_heap.h"
#include "sehost/host.h"

namespace {

using sehost_test::g_heap;

const int32_t kInputs = 40;
const int32_t kOut = kInputs;

// The library with its heap counted: every block it gets is filled with a pattern, so a binding
// the growth did not carry over cannot pass for one.
const sehost::Library& CountedLibrary() {
    static std::unique_ptr<sehost::Library> library = [] {
        std::string message;
        auto loaded = sehost::Library::Open(MANY_PINS_LIBRARY, nullptr, &message);
        EXPECT_NE(loaded, nullptr) << message;
        if (loaded) sehost_test::CountHeap(*loaded);
        return loaded;
    }();
    if (!library) throw std::runtime_error("many_pins_module not loaded");
    return *library;
}

// In `input` at 1.0, every other input at 0: "Out" must be input + 1 when each pin is bound to
// its own member.
float OutWithOneInput(sehost::Instance& inst, int32_t input) {
    for (int32_t p = 0; p < kInputs; ++p) inst.SetValue(p, 0, p == input ? 1.0f : 0.0f);
    inst.Run(16);
    return inst.Output(kOut).at(15);
}

// Pins on both sides of the 32 the stack holds, and the 33rd (the first written after growing).
TEST(ManyPins, EveryPinIsBoundToItsOwnMember) {
    const sehost::Library& library = CountedLibrary();
    g_heap.Reset();
    const int32_t inputs[] = {0, 1, 15, 30, 31, 32, 33, 38, 39};
    for (int32_t input : inputs) {
        SCOPED_TRACE("In " + std::to_string(input + 1));
        auto inst = sehost_test::CreateChecked(library);
        ASSERT_NE(inst, nullptr);
        inst->Open();
        ASSERT_EQ(inst->Descriptions().size(), size_t(kInputs + 1));
        EXPECT_EQ(OutWithOneInput(*inst, input), float(input + 1));
    }
}

// Each allocation of makeModule and Open refused in turn, the growth of the bindings among
// them: the object is either whole (every pin bound) or has no pins and stays inert.
TEST(ManyPins, NoMemoryForTheBindingsLeavesNoPins) {
    const sehost::Library& library = CountedLibrary();
    std::string message;
    int n = 0;
    for (;; ++n) {
        SCOPED_TRACE("request " + std::to_string(n) + " refused");
        g_heap.Reset(n);
        auto inst = sehost::Instance::Create(library, {}, &message);
        if (!inst) {
            EXPECT_EQ(g_heap.live, 0) << "a failed makeModule keeps memory";
            continue;
        }
        inst->Open();
        const bool refused = g_heap.requests > n;
        if (refused) {
            EXPECT_TRUE(inst->CallsWith(HC_PROCESS_FUNCTION_CHANGED).empty()) << "it has pins";
            EXPECT_TRUE(inst->CallsWith(HC_SET_PIN_STATUS).empty()) << "it has pins";
        } else {
            EXPECT_EQ(OutWithOneInput(*inst, kInputs - 1), float(kInputs));
        }
        inst->Close();
        EXPECT_EQ(g_heap.live, 0) << "blocks left after MD_CLOSE";
        if (!refused || testing::Test::HasFailure()) break;
    }
    EXPECT_GE(n, 3) << "the object, the bindings' growth and the pins";
    g_heap.Reset();
}

}  // namespace

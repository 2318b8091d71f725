// chanmap linked into this program, so that its objects come from this program's allocation
// functions (the frame's se::Allocate, on every platform): every allocation is handed over
// filled with a garbage pattern, and a pin array can be refused. No field the object reads may
// depend on what was in memory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "se/se_plugin.h"
#include "sehost/host.h"

namespace {
bool g_refuse = false;  // se::Allocate answers null (no memory)

void* Garbage(size_t size) {
    void* p = malloc(size ? size : 1);
    if (p) memset(p, 0xA5, size ? size : 1);
    return p;
}
}  // namespace

// The frame's allocation functions, in place of its own (se_memory.cpp is not linked then).
void* se::Allocate(size_t size) { return g_refuse ? nullptr : Garbage(size); }
void se::Release(void* p) { free(p); }

namespace {

enum { kMidiIn = 16, kMidiOut = 17 };

std::unique_ptr<sehost::Instance> Create(sehost::Library& library) {
    std::string message;
    auto inst = sehost::Instance::Create(library, {}, &message);
    EXPECT_NE(inst, nullptr) << message;
    return inst;
}

// MIDI and status events before Open, on an object built in garbage: dropped, and the host
// hears nothing, not even the clock question. After Open it maps as usual.
TEST(ChanmapGarbageMemory, EventsBeforeOpenAreDroppedWithoutAHostCall) {
    auto library = sehost::Library::FromEntryPoints(&getModuleProperties, &makeModule);
    auto inst = Create(*library);
    ASSERT_NE(inst, nullptr);
    inst->ClearCalls();
    SEModuleRecord* r = inst->Record();
    SEEvent midi = {0, EV_MIDI, 0x00643C90, 0, 0, nullptr};
    SEEvent status = {0, EV_PIN_STATUS, ST_ONCE, 0, 0, reinterpret_cast<void*>(kMidiIn)};
    r->event_function(r->object, &midi);
    r->event_function(r->object, &status);
    EXPECT_TRUE(inst->Calls().empty());

    inst->Open();
    inst->SendMidi(kMidiIn, 0, 0x00643C90);
    inst->Run(4);
    ASSERT_EQ(inst->MidiOut().size(), 1u);
    EXPECT_EQ(inst->MidiOut()[0].message, 0x00643C90);
}

// No memory for the pin array: the object has no pins; status events and MIDI reach nothing.
TEST(ChanmapGarbageMemory, PinArrayRefusedLeavesNoPins) {
    auto library = sehost::Library::FromEntryPoints(&getModuleProperties, &makeModule);
    auto inst = Create(*library);
    ASSERT_NE(inst, nullptr);
    g_refuse = true;
    inst->Open();
    g_refuse = false;
    SEEvent status = {0, EV_PIN_STATUS, ST_STREAMING, 0, 0, reinterpret_cast<void*>(0)};
    inst->SendEvent(status);
    inst->SendMidi(kMidiIn, 0, 0x00643C90);
    inst->Run(16);
    EXPECT_TRUE(inst->MidiOut().empty());
    EXPECT_EQ(inst->CallsWith(HC_PROCESS_FUNCTION_CHANGED).size(), 1u) << "ProcessSleep selected";
    EXPECT_FALSE(inst->CallsWith(HC_SLEEP).empty());
}

}  // namespace

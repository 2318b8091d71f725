// chanmap under a host that makes mistakes (too few pins, a second Open) or abuses the boundary
// (status events for pins that do not exist, a null description record). Its development
// assertions stay for the host's breaches they name; none of these cases may reach one.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <vector>

#include "chanmap_library.h"

using namespace chanmap_test;

namespace {


// A status event for a pin the frame never created: no pins at all, or an index outside the
// count. It is ignored; MIDI goes on as before wherever "MIDI Out" exists.
TEST(ChanmapCarelessHost, StatusEventsForPinsThatDoNotExistAreIgnored) {
    const struct {
        const char* what;
        int32_t pins;
        bool null_callback;
        int32_t index;
        size_t midi_out;  // messages that leave after the status events
    } cases[] = {
        {"no pin", 0, false, 0, 0},
        {"a negative count", -3, false, 0, 0},
        {"no callback", kPins, true, 0, 0},
        {"index equal to the count", kPins, false, kPins, 1},
        {"negative index", kPins, false, -1, 1},
        {"most negative index", kPins, false, INT_MIN, 1},
        {"index far past the count", kPins, false, 100000, 1},
        {"index past a short count", 17, false, 17, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sehost::InstanceOptions options;
        options.pin_count = c.pins;
        options.null_callback = c.null_callback;
        auto inst = OpenInstance(options);
        // At clock 0: the object's clock reads 0 without a callback, and the host's is at 0.
        for (int32_t status : {int32_t(ST_STREAMING), int32_t(ST_ONCE), 3})
            inst->Raw().DeliverStatus(c.index, status);
        inst->SendMidi(kMidiIn, 0, 0x00643C90);
        inst->Run(8);
        EXPECT_EQ(inst->MidiOut().size(), c.midi_out);
    }
}

// A second Open rebuilds the pins and finds "MIDI Out" again.
TEST(ChanmapCarelessHost, SecondOpenKeepsMapping) {
    auto inst = OpenInstance();
    inst->SetListValue(0, 0, 5);
    inst->Run(4);
    inst->Dispatch(MD_OPEN);
    inst->SendMidi(kMidiIn, 4, 0x00643C90);
    inst->Run(4);
    ASSERT_EQ(inst->MidiOut().size(), 1u);
    EXPECT_EQ(inst->MidiOut()[0].message, 0x00643C95);
    EXPECT_EQ(inst->MidiOut()[0].pin, kMidiOut);
}

// The development assertion on a description's flags reads the host's record: without one the
// dispatcher answers 0 before anything reads through it.
TEST(ChanmapHostileHost, NullDescriptionRecordAnswersZero) {
    auto inst = OpenInstance();
    for (int32_t index : {0, int32_t(kMidiIn), int32_t(kMappingActive), int32_t(kPins), -1})
        EXPECT_EQ(inst->Dispatch(MD_DESCRIBE_PIN, index, 0, nullptr), 0) << index;
    EXPECT_EQ(Chanmap().GetModuleProperties(0, nullptr), 0);
    EXPECT_EQ(Chanmap().GetModuleProperties(1, nullptr), 0);
}

}  // namespace

namespace {

// Thousands of objects, DSP and GUI, made, opened (some twice, some with too few pins), given
// MIDI and closed. The memcheck run (ctest -L memcheck) sees every allocation come back.
TEST(ChanmapCycles, ThousandsOfOpenCloseCycles) {
    for (int cycle = 0; cycle < 3000; ++cycle) {
        sehost::InstanceOptions options;
        if (cycle % 7 == 3) options.pin_count = cycle % 21;
        auto inst = OpenInstance(options);
        if (cycle % 5 == 1) inst->Dispatch(MD_OPEN);
        inst->SetListValue(cycle % 16, 0, int16_t(cycle % 17 - 1));
        inst->SendMidi(kMidiIn, 0, 0x00643C90 | (cycle % 16));
        inst->Run(8);
        const bool out = !options.pin_count || *options.pin_count > kMidiOut;
        const bool dropped = cycle % 17 == 0;  // the entry just set to "OFF"
        ASSERT_EQ(inst->MidiOut().size(), out && !dropped ? 1u : 0u) << "cycle " << cycle;
        void* gui = Chanmap().MakeModule(0, OT_GUI_OBJECT, nullptr, cycle);
        ASSERT_NE(gui, nullptr);
        SEGuiRecord* g = static_cast<SEGuiRecord*>(gui);
        g->dispatcher(g, GD_OPEN, 1, 0, nullptr, 0.0f);
        EXPECT_EQ(g->dispatcher(g, GD_CLOSE, 0, 0, nullptr, 0.0f), 1);
    }
}

}  // namespace

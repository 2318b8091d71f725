// The remapping rule and whole scenarios of MIDI through chanmap in the stand-in host.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "chanmap_library.h"

using namespace chanmap_test;

namespace {

const int16_t OFF = -1;

// Table entries to set: (pin of the source channel, value). Source channel k is pin k-1.
using Table = std::vector<std::pair<int32_t, int16_t>>;

Table All(int16_t value) {
    Table t;
    for (int32_t pin = kChannel1; pin < kChannel1 + kChannels; ++pin) t.push_back({pin, value});
    return t;
}

struct MapCase {
    const char* what;
    Table table;                  // entries changed from the defaults
    int16_t active;               // "Mapping Active"
    int32_t in;                   // word arriving at "MIDI In"
    std::optional<int32_t> out;   // word leaving "MIDI Out", or nothing
};

const MapCase kMapCases[] = {
    // Defaults: every message leaves unchanged.
    {"default note-on ch1", {}, 1, 0x00643C90, 0x00643C90},
    {"default note-on ch16", {}, 1, 0x00643C9F, 0x00643C9F},
    {"default note-off", {}, 1, 0x00403C85, 0x00403C85},
    {"default pitch bend", {}, 1, 0x004000E7, 0x004000E7},
    {"default system", {}, 1, 0x000000F8, 0x000000F8},
    {"default byte below 0x80", {}, 1, 0x00000045, 0x00000045},
    {"default high bytes", {}, 1, static_cast<int32_t>(0xDEADBEB3u), static_cast<int32_t>(0xDEADBEB3u)},
    // "OFF" drops channel messages 0x80-0xEF, never system messages 0xF0-0xFF.
    {"OFF drops 0x80", All(OFF), 1, 0x00403C80, std::nullopt},
    {"OFF drops 0x9F", All(OFF), 1, 0x00403C9F, std::nullopt},
    {"OFF drops 0xE7", All(OFF), 1, 0x000000E7, std::nullopt},
    {"OFF drops 0xEF", All(OFF), 1, 0x000000EF, std::nullopt},
    {"OFF drops below 0x80", All(OFF), 1, 0x0000007F, std::nullopt},
    {"OFF passes 0xF0", All(OFF), 1, 0x000000F0, 0x000000F0},
    {"OFF passes 0xF7", All(OFF), 1, 0x000000F7, 0x000000F7},
    {"OFF passes 0xFF", All(OFF), 1, 0x000000FF, 0x000000FF},
    {"OFF passes system, high bytes", All(OFF), 1, 0x123456FE, 0x123456FE},
    {"OFF on ch3 only", {{2, OFF}}, 1, 0x00403C82, std::nullopt},
    {"OFF on ch3 leaves ch4", {{2, OFF}}, 1, 0x00403C83, 0x00403C83},
    // "Mapping Active" off: everything passes, "OFF" channels included.
    {"inactive passes OFF ch1", All(OFF), 0, 0x00643C90, 0x00643C90},
    {"inactive passes OFF ch16", All(OFF), 0, 0x000000EF, 0x000000EF},
    {"inactive passes below 0x80", All(OFF), 0, 0x00000005, 0x00000005},
    {"inactive passes system", All(OFF), 0, 0x000000F2, 0x000000F2},
    {"inactive ignores remap", {{15, 0}}, 0, 0x00643C9F, 0x00643C9F},
    {"active is any non-zero", {{0, 4}}, 2, 0x00643C90, 0x00643C94},
    // Remapping changes the channel nibble only.
    {"ch16 to 1", {{15, 0}}, 1, static_cast<int32_t>(0xAB7F3C9Fu), static_cast<int32_t>(0xAB7F3C90u)},
    {"ch16 to 1 leaves ch15", {{15, 0}}, 1, 0x007F3C9E, 0x007F3C9E},
    {"ch1 to 16", {{0, 15}}, 1, 0x00407FB0, 0x00407FBF},
    {"ch1 to 16, all high bits", {{0, 15}}, 1, static_cast<int32_t>(0xFFFFFFB0u), static_cast<int32_t>(0xFFFFFFBFu)},
    {"ch3 to 8 note-off", {{2, 7}}, 1, 0x00003C82, 0x00003C87},
    {"ch6 to 10 below 0x80", {{5, 9}}, 1, 0x00000005, 0x00000009},
    {"ch6 to 10 below 0x80, high bytes", {{5, 9}}, 1, 0x007F3C45, 0x007F3C49},
    {"system not remapped", {{0, 5}}, 1, 0x000000F0, 0x000000F0},
    {"system not dropped", {{5, OFF}}, 1, 0x000000F5, 0x000000F5},
    // Values the lists never offer: dropped, so nothing but the channel nibble can change.
    {"entry 16 dropped", {{0, 16}}, 1, 0x00643C90, std::nullopt},
    {"entry -2 dropped", {{0, -2}}, 1, 0x00643C90, std::nullopt},
    {"entry 0x7FFF dropped", {{0, 0x7FFF}}, 1, 0x00643C90, std::nullopt},
};

TEST(ChanmapRule, TableOfCases) {
    for (const MapCase& c : kMapCases) {
        SCOPED_TRACE(c.what);
        auto inst = OpenInstance();
        for (const auto& [pin, value] : c.table) inst->SetListValue(pin, 0, value);
        inst->SetListValue(kMappingActive, 0, c.active);
        inst->SendMidi(kMidiIn, 3, c.in);
        inst->Run(8);

        const auto& out = inst->MidiOut();
        if (!c.out) {
            EXPECT_TRUE(out.empty());
            EXPECT_TRUE(inst->CallsWith(HC_SEND_MIDI).empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].message, *c.out);
        EXPECT_EQ(out[0].clock, 3u);
        EXPECT_EQ(out[0].pin, kMidiOut);
        const auto sends = inst->CallsWith(HC_SEND_MIDI);
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].option, 0.0f);
    }
}

// Every input gives one output or none, at the input's clock, in input order; two sources on
// one target both arrive there, nothing merged; the extra value is not passed on.
TEST(ChanmapScenario, OneOrNoOutputPerInputInOrder) {
    auto inst = OpenInstance();
    inst->SetListValue(1, 0, 0);    // channel 2 to 1
    inst->SetListValue(2, 0, OFF);  // channel 3 off
    struct In {
        uint32_t clock;
        int32_t message;
        uint16_t extra;
    };
    const In in[] = {
        {5, 0x00643C90, 0},      {5, 0x00643C91, 0xFFFF}, {5, 0x00643C92, 0},
        {5, 0x000000F8, 0},      {6, 0x00643C91, 7},      {300, 0x00003C81, 0},
        {1023, 0x00003C92, 0},   {1024, 0x00007FB0, 0},   {2500, 0x00003C80, 0},
    };
    for (const In& m : in) inst->SendMidi(kMidiIn, m.clock, m.message, m.extra);
    inst->Run(4096);

    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {5, 0x00643C90},   {5, 0x00643C90},  {5, 0x000000F8}, {6, 0x00643C90},
        {300, 0x00003C80}, {1024, 0x00007FB0}, {2500, 0x00003C80},
    };
    const auto& out = inst->MidiOut();
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].clock, expected[i].first);
        EXPECT_EQ(out[i].message, expected[i].second);
        EXPECT_EQ(out[i].pin, kMidiOut);
    }
    // Each send happened while the host's clock stood at the message's own clock.
    for (const auto& call : inst->CallsWith(HC_SEND_MIDI)) EXPECT_EQ(call.clock, call.pointer);
}

// A mapping changed between a note-on and its note-off: the change sends nothing, the note-off
// follows the new entry.
TEST(ChanmapScenario, MappingChangedBetweenNoteOnAndNoteOff) {
    auto inst = OpenInstance();
    inst->SendMidi(kMidiIn, 10, 0x007F3C90);  // note-on, channel 1
    inst->SetListValue(0, 20, 4);             // channel 1 to 5
    inst->SendMidi(kMidiIn, 30, 0x00003C80);  // note-off goes to channel 5
    inst->SendMidi(kMidiIn, 35, 0x007F3E90);  // another note-on, now on channel 5
    inst->SetListValue(0, 40, OFF);           // channel 1 off
    inst->SendMidi(kMidiIn, 50, 0x00003E80);  // its note-off is dropped
    inst->SetListValue(kMappingActive, 60, 0);
    inst->SendMidi(kMidiIn, 70, 0x00003E80);  // mapping off: passes unchanged
    inst->Run(128);

    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {10, 0x007F3C90}, {30, 0x00003C84}, {35, 0x007F3E94}, {70, 0x00003E80}};
    const auto& out = inst->MidiOut();
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].clock, expected[i].first) << i;
        EXPECT_EQ(out[i].message, expected[i].second) << i;
    }
    for (const auto& call : inst->Calls())
        EXPECT_NE(call.opcode, HC_SET_PIN_STATUS) << "chanmap has no stream output";
}

// Without a "MIDI Out" pin (the host counted too few pins, or there is no host callback), every
// message is dropped and nothing is sent through a pin that is not there.
TEST(ChanmapScenario, NoMidiOutPinDropsEverything) {
    for (int32_t count : {0, 1, int32_t(kMidiIn), int32_t(kMidiOut)}) {
        SCOPED_TRACE(count);
        sehost::InstanceOptions options;
        options.pin_count = count;
        auto inst = OpenInstance(options);
        inst->SendMidi(kMidiIn, 0, 0x00643C90);
        inst->SendMidi(kMidiIn, 5, 0x000000F8);
        inst->Run(16);
        EXPECT_TRUE(inst->MidiOut().empty());
        EXPECT_TRUE(inst->CallsWith(HC_SEND_MIDI).empty());
        EXPECT_EQ(inst->CallsWith(HC_PROCESS_FUNCTION_CHANGED).size(), 1u);
    }
    {
        // Pins up to "MIDI Out": "Mapping Active" does not exist (mapping stays on).
        sehost::InstanceOptions options;
        options.pin_count = kMappingActive;
        auto inst = OpenInstance(options);
        inst->SetListValue(0, 0, 2);
        inst->SendMidi(kMidiIn, 1, 0x00643C90);
        inst->Run(4);
        ASSERT_EQ(inst->MidiOut().size(), 1u);
        EXPECT_EQ(inst->MidiOut()[0].message, 0x00643C92);
        EXPECT_EQ(inst->MidiOut()[0].pin, kMidiOut);
    }
    {
        sehost::InstanceOptions options;
        options.null_callback = true;
        auto inst = OpenInstance(options);
        // With no callback the object's clock reads 0, so the event carries time stamp 0.
        SEEvent e = {0, EV_MIDI, 0x00643C90, 0, 0, nullptr};
        inst->Raw().Deliver(e);
        inst->Raw().Process(0, 16);
    }
}

// ProcessSleep asks for sleep, with every other argument zero, each time it runs.
TEST(ChanmapScenario, ProcessSleepAsksForSleepEachCall) {
    auto inst = OpenInstance();
    inst->ClearCalls();
    for (uint32_t clock : {100u, 1500u, 1501u, 3000u}) inst->SendMidi(kMidiIn, clock, 0xF8);
    inst->Run(4096);
    const auto sleeps = inst->CallsWith(HC_SLEEP);
    EXPECT_GE(inst->ProcessCalls(), 5);
    EXPECT_EQ(static_cast<int32_t>(sleeps.size()), inst->ProcessCalls());
    for (const auto& s : sleeps) {
        EXPECT_EQ(s.index, 0);
        EXPECT_EQ(s.value, 0);
        EXPECT_EQ(s.pointer, 0u);
        EXPECT_EQ(s.option, 0.0f);
    }
    EXPECT_TRUE(inst->Asleep());

    // Called directly, it asks again every time, whatever its arguments.
    inst->ClearCalls();
    for (int i = 0; i < 3; ++i) inst->Raw().Process(7 * i, 0);
    EXPECT_EQ(inst->CallsWith(HC_SLEEP).size(), 3u);
    EXPECT_EQ(inst->Calls().size(), 3u);
}

}  // namespace

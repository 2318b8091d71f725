// The pin table (se/se_pins.h), its numeric lists and the MIDI word helpers, seen from the host:
// the descriptions a table gives, the typed members the host's values reach, and the example
// transposer built on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "breach_check.h"
#include "se/se_list_text.h"
#include "se/se_signals.h"
#include "sehost/host.h"

namespace {

const sehost::Library& PinTableLibrary() { return sehost_test::SharedLibrary(PIN_TABLE_LIBRARY); }
const sehost::Library& TransposerLibrary() { return sehost_test::SharedLibrary(TRANSPOSER_LIBRARY); }

sehost::InstanceOptions Blocks(int32_t block_size) {
    sehost::InstanceOptions options;
    options.block_size = block_size;
    return options;
}

// What one pin's description should hold. The module declares its MIDI rows without a member, so
// those expect no variable address.
struct Row {
    const char* name;
    int32_t direction;
    int32_t datatype;
    const char* default_value;  // null: none
    const char* list;           // null: none
    bool has_variable;
};

TEST(PinTable, DescribesEveryRowInOrderAndNothingAfter) {
    // Row i is compared with pin i, so this table follows the order of PIN_TABLE_PINS: a pin added
    // there needs its row here at the same place.
    const Row rows[] = {
        {"In", DR_IN, DT_FSAMPLE, "1", nullptr, true},
        {"Float", DR_IN, DT_FLOAT, "0.5", nullptr, true},
        {"Int", DR_IN, DT_INT, "3", nullptr, true},
        {"Bool", DR_IN, DT_BOOL, "1", nullptr, true},
        {"List", DR_IN, DT_ENUM, "2", "Low,Mid,High", true},
        {"MIDI In", DR_IN, DT_MIDI, nullptr, nullptr, false},
        {"MIDI Out", DR_OUT, DT_MIDI, nullptr, nullptr, false},
        {"Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr, true},
    };
    auto instance = sehost_test::CreateChecked(PinTableLibrary());
    ASSERT_NE(instance, nullptr);
    const auto& got = instance->Descriptions();
    // A fatal check, because the loop runs over got and indexes rows with the same i: a longer
    // list would read past the array.
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(got[i].pin_index, int32_t(i));
        EXPECT_EQ(got[i].name, rows[i].name);
        EXPECT_EQ(got[i].direction, rows[i].direction);
        EXPECT_EQ(got[i].datatype, rows[i].datatype);
        EXPECT_EQ(got[i].default_value.has_value(), rows[i].default_value != nullptr);
        if (rows[i].default_value) {
            EXPECT_EQ(*got[i].default_value, rows[i].default_value);
        }
        EXPECT_EQ(got[i].datatype_extra.has_value(), rows[i].list != nullptr);
        if (rows[i].list) {
            EXPECT_EQ(*got[i].datatype_extra, rows[i].list);
        }
        EXPECT_EQ(got[i].variable_address != nullptr, rows[i].has_variable);
        EXPECT_EQ(got[i].flags, 0u);
    }
    // Past the last row, and any negative index, the table answers 0 and writes nothing.
    for (int32_t index : {8, 9, -1}) {
        // Zeroed afresh on each pass, so a name still null after the call was not written. Rows
        // have indexes 0 to 7, which makes 8 the first refused.
        SEPinProperties p = {};
        EXPECT_EQ(instance->Dispatch(MD_DESCRIBE_PIN, index, 0, &p), 0) << index;
        EXPECT_EQ(p.name, nullptr);
    }
}

TEST(PinTable, TheHostsValuesReachTheTypedMembers) {
    auto instance = sehost_test::CreateChecked(PinTableLibrary(), Blocks(64));
    ASSERT_NE(instance, nullptr);
    instance->Open();
    instance->Run(64);
    // Defaults: In 1 V (0.1) + Float 0.5 + 10 x Int 3 + 100 x Bool 1 + 1000 x List 2.
    EXPECT_FLOAT_EQ(instance->Output(7).at(10), 2130.6f);
    // Both events carry the same clock, the list value first. MidiReceived reads m_list as the
    // message arrives, so the channel expected below relies on the new value being there.
    ASSERT_TRUE(instance->SetListValue(4, instance->Clock(), 1));
    ASSERT_TRUE(instance->SendMidi(5, instance->Clock(), se::MidiWord(se::MIDI_NOTE_ON | 9, 60, 100)));
    instance->Run(64);
    // The last sample of the second run is 0.1 + 0.5 + 30 + 100 + 1000 x 1: the list's share has
    // dropped from 2000 to 1000.
    EXPECT_FLOAT_EQ(instance->Output(7).back(), 1130.6f);
    ASSERT_EQ(instance->MidiOut().size(), 1u);
    EXPECT_EQ(instance->MidiOut()[0].pin, 6);
    // The message went in with status 0x99, channel 9, and comes back as 0x91 because the list now
    // holds 1; note and velocity are kept.
    EXPECT_EQ(instance->MidiOut()[0].message, se::MidiWord(se::MIDI_NOTE_ON | 1, 60, 100));
}

TEST(RangeList, TextsAndTheValuesTheHostReadsFromThem) {
    // The extra parentheses keep the commas between template arguments from splitting the macro's
    // arguments. The first label carries its value unless that is 0, and a third argument sets
    // that value apart from the label.
    EXPECT_STREQ((se::RangeList<1, 3>::text), "1=1,2,3");
    EXPECT_STREQ((se::RangeList<0, 2>::text), "0,1,2");
    EXPECT_STREQ((se::RangeList<1, 16, 0>::text),
                 "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");  // a list that begins at 0 says nothing
    EXPECT_STREQ((se::RangeList<7, 7, -100>::text), "7=-100");
    EXPECT_STREQ((se::RangeList<-12, -10, 10>::text), "-12=10,-11,-10");

    // 24 below zero, zero and 24 above give 49 items. The text marks just the first value, so the
    // parser must count on from it.
    const auto items = sehost::ParseList(se::RangeList<-24, 24>::text);
    ASSERT_EQ(items.size(), 49u);
    for (const auto& item : items) EXPECT_EQ(item.label, std::to_string(item.value));
    const auto shifted = sehost::ParseList(se::RangeList<1, 16, 0>::text);
    ASSERT_EQ(shifted.size(), 16u);
    EXPECT_EQ(shifted.front().value, 0);
    EXPECT_EQ(shifted.back().label, "16");
    EXPECT_EQ(shifted.back().value, 15);
}

TEST(MidiWord, FieldsAndReplacementsKeepEveryOtherBit) {
    // The word is 0x5A6407B3: status in the lowest byte, then the two data bytes. The top byte
    // 0x5A belongs to no field and must survive the three replacements below.
    const int32_t w = int32_t(0x5A000000u) | se::MidiWord(0xB3, 7, 0x64);
    EXPECT_EQ(se::MidiStatus(w), 0xB3);
    EXPECT_EQ(se::MidiType(w), se::MIDI_CONTROL_CHANGE);
    EXPECT_EQ(se::MidiChannel(w), 3);
    EXPECT_EQ(se::MidiData1(w), 7);
    EXPECT_EQ(se::MidiData2(w), 0x64);
    EXPECT_FALSE(se::MidiIsSystem(w));
    EXPECT_TRUE(se::MidiIsSystem(0xF8));
    EXPECT_EQ(uint32_t(se::MidiWithChannel(w, 15)), 0x5A6407BFu);
    EXPECT_EQ(uint32_t(se::MidiWithData1(w, 0x7F)), 0x5A647FB3u);
    EXPECT_EQ(uint32_t(se::MidiWithData2(w, 0)), 0x5A0007B3u);
    EXPECT_FLOAT_EQ(se::SampleFromVolts(10.0), 1.0f);
    EXPECT_DOUBLE_EQ(se::VoltsFromSample(0.25f), 2.5);
}

// ---- the example transposer ----
enum { kMidiIn = 0, kSemitones = 1, kMidiOut = 2 };

std::vector<int32_t> Sent(const sehost::Instance& instance) {
    std::vector<int32_t> words;
    for (const auto& m : instance.MidiOut()) words.push_back(m.message);
    return words;
}

TEST(Transposer, MovesNotesAndEndsEachWhereItsNoteOnWent) {
    auto instance = sehost_test::CreateChecked(TransposerLibrary(), Blocks(32));
    ASSERT_NE(instance, nullptr);
    const auto items = sehost::ParseList(instance->Descriptions()[kSemitones].datatype_extra->c_str());
    ASSERT_EQ(items.size(), 49u);
    instance->Open();
    // The value is the shift itself, not a position in the list: 12 turns note 60 into 72. It is
    // sent ahead of the notes at the same clock, which rely on it.
    ASSERT_TRUE(instance->SetListValue(kSemitones, 0, 12, false));
    const int32_t on60 = se::MidiWord(se::MIDI_NOTE_ON | 2, 60, 90);
    const int32_t on120 = se::MidiWord(se::MIDI_NOTE_ON, 120, 90);  // 132 lies outside 0-127
    const int32_t bend = se::MidiWord(se::MIDI_PITCH_BEND | 2, 0, 64);
    instance->SendMidi(kMidiIn, 0, on60);
    instance->SendMidi(kMidiIn, 0, on120);
    instance->SendMidi(kMidiIn, 1, bend);
    instance->SetListValue(kSemitones, 2, -5, false);  // the sounding note keeps its shift
    // A note-on with velocity 0 counts as a note-off, so it must go to 72, where the note began,
    // and not to 55.
    instance->SendMidi(kMidiIn, 3, se::MidiWord(se::MIDI_NOTE_ON | 2, 60, 0));
    instance->SendMidi(kMidiIn, 3, se::MidiWord(se::MIDI_NOTE_OFF, 120, 0));
    instance->SendMidi(kMidiIn, 4, se::MidiWord(se::MIDI_NOTE_OFF | 2, 60, 0));  // no longer sounding
    instance->SendMidi(kMidiIn, 5, se::MidiWord(se::MIDI_NOTE_ON | 2, 60, 90));
    instance->Run(32);
    // The note-on for 120 sent nothing, so its note-off is missing here too. The last note takes
    // the new shift: 60 - 5 = 55.
    EXPECT_EQ(Sent(*instance), (std::vector<int32_t>{se::MidiWord(se::MIDI_NOTE_ON | 2, 72, 90), bend,
                                                     se::MidiWord(se::MIDI_NOTE_ON | 2, 72, 0),
                                                     se::MidiWord(se::MIDI_NOTE_ON | 2, 55, 90)}));
    EXPECT_EQ(instance->MidiOut().back().clock, 5u);
}

}  // namespace

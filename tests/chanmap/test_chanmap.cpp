// chanmap's identity, its pins, its process function and its GUI object, as the host sees them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "chanmap_library.h"

using namespace chanmap_test;

namespace {

// Only "OFF" carries an explicit value. Each later label without one takes the value before it
// plus one, so "1" stands for 0 and "16" for 15: the stored value is always one below the label.
// ListValues checks this reading.
const char kChannelList[] = "OFF=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

TEST(ChanmapIdentity, PropertiesOfModuleZero) {
    const sehost::ModuleInfo info = sehost::ReadModuleInfo(Chanmap(), 0);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.name, "Dax_Zozi_Zodazez_Aduzed");
    // The id is a different string from the name, so a mix-up of the two fields fails here.
    EXPECT_EQ(info.id, "Zozi_Zodazez_Aduzed_Dax2005");
    EXPECT_EQ(info.about,
              "Midi Channel Mapping\n"
              "Ver:2.90\n"
              "\n"
              "All 16 'Source' midi channels can be re-mapped to a different 'Target' channel\n"
              "Conflicts can occur if you map two or more source channels to the same target channel\n"
              "To disable a source channel set it to OFF\n"
              "\n"
              "Mapping Active: When set to OFF all midi channel data passes through unaffected");
    EXPECT_EQ(info.sdk_version, 2240);
}

// Index 0 writes name, id, about and sdk_version only; any other index writes nothing at all.
TEST(ChanmapIdentity, WritesOnlyItsFields) {
    // Only index 0 names a module. The others try the first index past it, a negative one and the
    // largest int32_t.
    for (int32_t index : {0, 1, -1, 2147483647}) {
        SCOPED_TRACE(index);
        // Raw bytes instead of a properties object, so that a write to any of the 64, inside a
        // named field or not, shows in the final comparison.
        unsigned char bytes[64];
        memset(bytes, 0xA5, sizeof bytes);
        SEModuleProperties* p = reinterpret_cast<SEModuleProperties*>(bytes);
        const int32_t answer = Chanmap().GetModuleProperties(index, p);
        unsigned char expected[64];
        memset(expected, 0xA5, sizeof expected);
        if (index == 0) {
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(p->sdk_version, 2240);
            EXPECT_STREQ(p->name, "Dax_Zozi_Zodazez_Aduzed");
            // Only the words at 0, 4, 8 and 20 may differ.
            memcpy(expected + 0, bytes + 0, 12);
            // Copying the words the library wrote into the expected pattern takes them out of the
            // comparison; all other bytes must still be 0xA5. The 12 bytes at offset 0 are three
            // 4-byte pointers, so these offsets hold for a 32-bit build.
            memcpy(expected + 20, bytes + 20, 4);
        } else {
            EXPECT_EQ(answer, 0);
        }
        EXPECT_EQ(memcmp(bytes, expected, sizeof bytes), 0);
    }
}

// One expected pin. The pointers are borrowed, so the strings behind them must outlive the row.
struct PinRow {
    const char* name;
    int32_t direction;
    int32_t datatype;
    const char* default_value;   // null: none
    const char* datatype_extra;  // null: none
};

std::vector<PinRow> ExpectedPins() {
    static const char* const defaults[16] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                             "8", "9", "10", "11", "12", "13", "14", "15"};
    // Static because the rows returned keep c_str() pointers into these strings. A second call
    // clears and refills the vector, which leaves the rows of an earlier call dangling, so use one
    // result at a time.
    static std::vector<std::string> names;
    names.clear();
    // All sixteen names are added before the first c_str() is taken: a push_back that regrows the
    // vector moves the strings and can change their addresses.
    for (int k = 1; k <= 16; ++k) names.push_back("Channel " + std::to_string(k) + " to");
    std::vector<PinRow> rows;
    // The default of row n is n, which maps each channel to itself: "Channel 1 to" starts at value
    // 0, the entry labelled "1".
    for (int n = 0; n < 16; ++n)
        rows.push_back({names[n].c_str(), DR_IN, DT_ENUM, defaults[n], kChannelList});
    rows.push_back({"MIDI In", DR_IN, DT_MIDI, nullptr, nullptr});
    rows.push_back({"MIDI Out", DR_OUT, DT_MIDI, nullptr, nullptr});
    // Without explicit values the list counts from 0, so the default "1" selects "ON".
    rows.push_back({"Mapping Active", DR_IN, DT_ENUM, "1", "OFF,ON"});
    return rows;
}

TEST(ChanmapPins, NineteenPinsAsDescribed) {
    auto inst = OpenInstance();
    const auto& d = inst->Descriptions();
    const std::vector<PinRow> rows = ExpectedPins();
    // The sizes must match before the loop, which indexes the descriptions by the expected rows.
    ASSERT_EQ(d.size(), rows.size());
    ASSERT_EQ(inst->PinCount(), kPins);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(d[i].description_index, static_cast<int32_t>(i));
        EXPECT_EQ(d[i].pin_index, static_cast<int32_t>(i));
        EXPECT_EQ(d[i].name, rows[i].name);
        EXPECT_EQ(d[i].direction, rows[i].direction);
        EXPECT_EQ(d[i].datatype, rows[i].datatype);
        EXPECT_EQ(d[i].flags, 0u);
        EXPECT_FALSE(d[i].repeated);
        EXPECT_EQ(d[i].default_value.has_value(), rows[i].default_value != nullptr);
        if (rows[i].default_value) {
            EXPECT_EQ(*d[i].default_value, rows[i].default_value);
        }
        EXPECT_EQ(d[i].datatype_extra.has_value(), rows[i].datatype_extra != nullptr);
        if (rows[i].datatype_extra) {
            EXPECT_EQ(*d[i].datatype_extra, rows[i].datatype_extra);
        }
        // Only the list pins have a variable for the host to write. The two MIDI pins have none,
        // as their data arrives and leaves as messages.
        EXPECT_EQ(d[i].variable_address != nullptr, rows[i].datatype == DT_ENUM);
    }
    // The channel table is one array of sixteen 16-bit entries.
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(static_cast<char*>(d[n].variable_address),
                  static_cast<char*>(d[0].variable_address) + 2 * n);
    // The switch needs storage of its own: if it shared the last table entry, turning the mapping
    // on or off would remap channel 16.
    EXPECT_NE(d[kMappingActive].variable_address, d[15].variable_address);
}

TEST(ChanmapPins, ListValues) {
    auto inst = OpenInstance();
    const auto& channel = inst->Descriptions()[0].list;
    // "OFF" plus sixteen channels.
    ASSERT_EQ(channel.size(), 17u);
    EXPECT_EQ(channel[0].label, "OFF");
    EXPECT_EQ(channel[0].value, -1);
    for (int k = 1; k <= 16; ++k) {
        EXPECT_EQ(channel[k].label, std::to_string(k));
        // The value is the channel as a MIDI status byte holds it, 0 to 15: the label "6" has
        // value 5, which turns status 0x90 into 0x95.
        EXPECT_EQ(channel[k].value, k - 1);
    }
    const auto& active = inst->Descriptions()[kMappingActive].list;
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].label, "OFF");
    EXPECT_EQ(active[0].value, 0);
    EXPECT_EQ(active[1].label, "ON");
    EXPECT_EQ(active[1].value, 1);
}

// DescribePin fills only its fields of the host's record; past the last pin (kPins, or any
// negative index) it answers false and writes nothing. The fill pattern includes IO_PRIVATE,
// so the record keeps to the pin-flag rule.
TEST(ChanmapPins, DescribePinWritesOnlyItsFields) {
    auto inst = OpenInstance();
    // The first and last channel pins, the three other pins, then indices outside the range on
    // both sides, down to the most negative int32_t.
    for (int32_t index : {int32_t(kChannel1), kChannel1 + kChannels - 1, int32_t(kMidiIn),
                          int32_t(kMidiOut), int32_t(kMappingActive), int32_t(kPins), kPins + 1,
                          -1, -int32_t(kPins), static_cast<int32_t>(0x80000000u)}) {
        SCOPED_TRACE(index);
        SEPinProperties p;
        // A non-zero pattern tells a field left alone from one set to null or zero.
        memset(&p, 0xA5, sizeof p);
        SEPinProperties before = p;
        const int32_t answer = inst->Dispatch(MD_DESCRIBE_PIN, index, 0, &p);
        if (index < 0 || index >= kPins) {
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(memcmp(&p, &before, sizeof p), 0);
            continue;
        }
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(p.flags, before.flags);
        EXPECT_EQ(p.reserved28, before.reserved28);
        const bool midi = index == kMidiIn || index == kMidiOut;
        if (midi) {
            EXPECT_EQ(p.variable_address, nullptr);
            // For a MIDI pin these two pointers are left as the host passed them, while
            // variable_address is set to null. They still hold the fill pattern, so they are
            // compared as bytes and never followed. A host that expects null here has to clear the
            // record first.
            EXPECT_EQ(memcmp(&p.default_value, &before.default_value, sizeof p.default_value), 0);
            EXPECT_EQ(memcmp(&p.datatype_extra, &before.datatype_extra, sizeof p.datatype_extra), 0);
        }
    }
}

// Open selects ProcessSleep: one notice, the record already holding the new entry; the handle
// is 12 bytes, its extra words zero.
TEST(ChanmapModule, OpenSelectsProcessSleep) {
    // Created without OpenInstance, because the process function has to be read before Open
    // replaces it.
    auto inst = sehost_test::CreateChecked(Chanmap());
    ASSERT_TRUE(inst);
    SEModuleRecord* r = inst->Record();
    const SEProcessFunction initial = r->process_function;
    inst->Open();
    EXPECT_NE(r->process_function, initial);
    EXPECT_EQ(inst->CallsWith(HC_PROCESS_FUNCTION_CHANGED).size(), 1u);

    // The dispatcher returns the address of the info record as an int32_t, which can hold a whole
    // pointer only in a 32-bit process.
    const auto* info = reinterpret_cast<const SEProcessFunctionInfo*>(
        static_cast<intptr_t>(inst->Dispatch(MD_PROCESS_FUNCTION_INFO)));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->kind, 1);
    EXPECT_EQ(info->handle_size, 12);
    EXPECT_EQ(info->reserved12, 0);
    const uint32_t* handle = static_cast<const uint32_t*>(info->handle_address);
    ASSERT_NE(handle, nullptr);
    // The first word of the handle is the same code address the record holds, so the host finds
    // one function by either route.
    EXPECT_EQ(handle[0], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->process_function)));
    EXPECT_EQ(handle[1], 0u);
    EXPECT_EQ(handle[2], 0u);
}

// ---- the GUI object -------------------------------------------------------------------------

// The record as makeModule answers it, for any host_handle (no host callback: the object
// never calls one).
SEGuiRecord* MakeGui(int32_t host_handle) {
    // The caller owns the record and has to send GD_CLOSE when done with it, since no wrapper does
    // so here.
    return static_cast<SEGuiRecord*>(Chanmap().MakeModule(0, OT_GUI_OBJECT, nullptr, host_handle));
}

TEST(ChanmapGui, RecordRightAfterMakeModule) {
    // The handle must come back unchanged, zero and negative values included.
    for (int32_t h : {0, 0x1234567, -1}) {
        SCOPED_TRACE(h);
        SEGuiRecord* r = MakeGui(h);
        ASSERT_NE(r, nullptr);
        const uint32_t* w = reinterpret_cast<const uint32_t*>(r);
        EXPECT_EQ(w[0], 0x5345504Du);
        // The same word again as bytes in memory: the lowest byte, 0x4D, comes first, as on a
        // little-endian machine.
        EXPECT_EQ(memcmp(r, "\x4D\x50\x45\x53", 4), 0);
        EXPECT_EQ(w[1], 1u);
        EXPECT_NE(r->dispatcher, nullptr);
        EXPECT_EQ(r->host_handle, h);
        EXPECT_NE(r->object, nullptr);
        for (int i = 5; i < 10; ++i) EXPECT_EQ(w[i], 0u) << "word " << i;
        EXPECT_EQ(r->dispatcher(r, GD_CLOSE, 0, 0, nullptr, 0.0f), 1);
    }
    // Both objects must be alive together, or the allocator could give the second the address of
    // the first. They share a dispatcher and even a host handle, so only the record passed in
    // tells them apart.
    SEGuiRecord* a = MakeGui(1);
    SEGuiRecord* b = MakeGui(1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_NE(a->object, b->object);
    EXPECT_EQ(a->dispatcher, b->dispatcher);
    a->dispatcher(a, GD_CLOSE, 0, 0, nullptr, 0.0f);
    b->dispatcher(b, GD_CLOSE, 0, 0, nullptr, 0.0f);
}

// Every opcode answers 0 (GD_QUERY included) and changes nothing; GD_CLOSE answers 1. The GUI
// object never calls the host.
TEST(ChanmapGui, EveryOpcodeAnswer) {
    std::string message;
    auto gui = sehost::GuiInstance::Create(Chanmap(), 0, &message);
    ASSERT_NE(gui, nullptr) << message;
    // A copy, not a reference, so that later changes to the live record can be seen.
    const SEGuiRecord before = *gui->Record();
    int dummy = 0;
    for (int32_t opcode = -2; opcode <= 14; ++opcode) {
        // GD_CLOSE ends the object, so it is left out of the loop and sent once at the end.
        if (opcode == GD_CLOSE) continue;
        for (int32_t index : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "opcode " << opcode << " index " << index);
            // The arguments are deliberately not zero, and dummy gives the object something to
            // write to; it is checked after the close.
            EXPECT_EQ(gui->Dispatch(opcode, index, 20, &dummy, 0.5f), 0);
            EXPECT_EQ(memcmp(gui->Record(), &before, sizeof before), 0);
        }
    }
    EXPECT_EQ(gui->Dispatch(GD_QUERY), 0);
    EXPECT_EQ(gui->Dispatch(GD_CLOSE), 1);
    EXPECT_EQ(dummy, 0);
    EXPECT_TRUE(gui->Calls().empty());
    EXPECT_TRUE(gui->Breaches().empty()) << sehost::FormatBreaches(gui->Breaches());
}

TEST(ChanmapGui, OtherObjectTypesAndIndices) {
    // These type values are neither OT_DSP_MODULE nor OT_GUI_OBJECT, so even the valid index 0
    // yields no object.
    EXPECT_EQ(Chanmap().MakeModule(0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(Chanmap().MakeModule(0, 3, nullptr, 0), nullptr);
    EXPECT_EQ(Chanmap().MakeModule(0, -1, nullptr, 0), nullptr);
    // Here the type is valid and the index is not, so the null answer can come only from the
    // index.
    EXPECT_EQ(Chanmap().MakeModule(1, OT_DSP_MODULE, nullptr, 0), nullptr);
    EXPECT_EQ(Chanmap().MakeModule(1, OT_GUI_OBJECT, nullptr, 0), nullptr);
    EXPECT_EQ(Chanmap().MakeModule(-1, OT_GUI_OBJECT, nullptr, 0), nullptr);
    // A null callback is accepted.
    SEGuiRecord* r = static_cast<SEGuiRecord*>(Chanmap().MakeModule(0, OT_GUI_OBJECT, nullptr, 5));
    ASSERT_NE(r, nullptr);
    // The 0 from GD_OPEN does not mean failure: the object is open and still answers 1 to
    // GD_CLOSE.
    EXPECT_EQ(r->dispatcher(r, GD_OPEN, 1, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(r->dispatcher(r, GD_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

}  // namespace

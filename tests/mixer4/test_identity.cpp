// What the host learns of mixer4 before and around creating an object: its properties, the
// object types it answers, and the eleven pin descriptions.
#include <gtest/gtest.h>
#include <string.h>

#include <set>

#include "breach_check.h"
#include "mixer_host.h"

namespace mixer4_test {
namespace {

// Calls the loaded library as a host would, first for module properties, then for an object whose
// dispatcher answers the pin queries. Structs are filled with a known byte pattern before most
// calls, so a check can tell a field the library wrote from one it left alone. Records made
// directly with MakeModule are given back through MD_CLOSE as the last call on them. The final
// test reads the same pin data after the host helper has parsed it.
TEST(Mixer4Identity, PropertiesOfModuleZero) {
    SEModuleProperties p;
    memset(&p, 0xAB, sizeof p);
    // Must stop the test on failure: the string checks below would otherwise follow pointers made
    // of 0xAB bytes.
    ASSERT_EQ(Mixer4().GetModuleProperties(0, &p), 1);
    EXPECT_STREQ(p.name, "Vrel_4DudoVed");
    EXPECT_STREQ(p.id, "Vrel_4DudoVed");
    EXPECT_STREQ(p.about,
                 "Vrel 4-Channel Audio Mixer v1.1.1\n\n"
                 "*All volume inputs (0->10v) are globally switchable between\n"
                 "exponential (audio) and linear (dc) response.");
    EXPECT_EQ(p.sdk_version, 2230);
    // The fill pattern still being there proves the call did not write these two words, not even
    // with zero.
    EXPECT_EQ(static_cast<uint32_t>(p.host_word12), 0xABABABABu);
    EXPECT_EQ(static_cast<uint32_t>(p.host_word16), 0xABABABABu);
}

// Any other index is refused, but the frame version is written on every call all the same.
TEST(Mixer4Identity, OtherIndicesWriteOnlyTheVersion) {
    for (int32_t index : {1, 2, -1}) {
        SEModuleProperties p;
        memset(&p, 0xAB, sizeof p);
        EXPECT_EQ(Mixer4().GetModuleProperties(index, &p), 0) << index;
        EXPECT_EQ(p.sdk_version, 2230) << index;
        SEModuleProperties untouched;
        memset(&untouched, 0xAB, sizeof untouched);
        // Compares only the bytes in front of sdk_version, so the name, id and about pointers must
        // keep the pattern if they lie there.
        EXPECT_EQ(memcmp(&p, &untouched, offsetof(SEModuleProperties, sdk_version)), 0) << index;
    }
}

TEST(Mixer4Identity, OnlyADspModuleOfIndexZero) {
    struct Case {
        int32_t index, type;
    };
    // The first three cases pair the valid index with a wrong type, the last a wrong index with
    // the valid type, so each argument is shown to be checked by itself.
    for (const Case c : {Case{0, OT_GUI_OBJECT}, Case{0, 3}, Case{0, 0}, Case{1, OT_DSP_MODULE}})
        EXPECT_EQ(Mixer4().MakeModule(c.index, c.type, nullptr, 0), nullptr)
            << c.index << "/" << c.type;

    SEModuleRecord* r =
        static_cast<SEModuleRecord*>(Mixer4().MakeModule(0, OT_DSP_MODULE, nullptr, 77));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->magic, SE_MODULE_RECORD_MAGIC);
    // 77 is an arbitrary handle; finding it in the record shows that MakeModule's last argument
    // was stored.
    EXPECT_EQ(r->host_handle, 77);
    EXPECT_EQ(r->dispatcher(r, MD_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

TEST(Mixer4Identity, ElevenPinsInOrder) {
    struct Row {
        const char* name;
        int32_t direction, datatype;
        const char* default_value;
        const char* list;
    };
    // The position in this table is the pin index sent to the dispatcher, so reordering rows
    // changes what is tested. A nullptr means the field must still be null after the call.
    const Row rows[kPins] = {
        {"Input 1", DR_IN, DT_FSAMPLE, "0", nullptr},
        {"Volume 1", DR_IN, DT_FSAMPLE, "0", nullptr},
        {"Input 2", DR_IN, DT_FSAMPLE, "0", nullptr},
        {"Volume 2", DR_IN, DT_FSAMPLE, "0", nullptr},
        {"Input 3", DR_IN, DT_FSAMPLE, "0", nullptr},
        {"Volume 3", DR_IN, DT_FSAMPLE, "0", nullptr},
        {"Input 4", DR_IN, DT_FSAMPLE, "0", nullptr},
        {"Volume 4", DR_IN, DT_FSAMPLE, "0", nullptr},
        {"Main Vol.", DR_IN, DT_FSAMPLE, "10", nullptr},
        {"Output", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
        {"Response", DR_IN, DT_ENUM, "0", "Exponential=0,Linear=1"},
    };
    SEModuleRecord* r =
        static_cast<SEModuleRecord*>(Mixer4().MakeModule(0, OT_DSP_MODULE, nullptr, 0));
    ASSERT_NE(r, nullptr);
    std::set<void*> variables;
    for (int32_t i = 0; i < kPins; ++i) {
        SCOPED_TRACE(rows[i].name);
        SEPinProperties p;
        // With a zero fill, a pointer the mixer does not set reads as null, which the nullptr rows
        // rely on.
        memset(&p, 0, sizeof p);
        ASSERT_EQ(r->dispatcher(r, MD_DESCRIBE_PIN, i, 0, &p, 0.0f), 1);
        EXPECT_STREQ(p.name, rows[i].name);
        EXPECT_EQ(p.direction, rows[i].direction);
        EXPECT_EQ(p.datatype, rows[i].datatype);
        if (rows[i].default_value)
            EXPECT_STREQ(p.default_value, rows[i].default_value);
        else
            EXPECT_EQ(p.default_value, nullptr);
        if (rows[i].list)
            EXPECT_STREQ(p.datatype_extra, rows[i].list);
        else
            EXPECT_EQ(p.datatype_extra, nullptr);
        EXPECT_EQ(p.flags, 0u);
        EXPECT_EQ(p.reserved28, 0);
        ASSERT_NE(p.variable_address, nullptr);
        variables.insert(p.variable_address);
        // Fields the mixer does not name stay as the caller left them.
        SEPinProperties q;
        // The zero fill above cannot tell flags left alone from flags written as 0; this second
        // query with a nonzero fill can.
        memset(&q, 0x5A, sizeof q);
        r->dispatcher(r, MD_DESCRIBE_PIN, i, 0, &q, 0.0f);
        EXPECT_EQ(q.flags, 0x5A5A5A5Au);
    }
    // The set drops duplicates, so two pins sharing an address would leave 10 entries instead of
    // 11.
    EXPECT_EQ(variables.size(), size_t(kPins)) << "every pin has a variable of its own";

    // Past the last pin, negative indices included: refused, nothing written.
    for (int32_t i : {11, 12, 1000, -1, INT32_MIN}) {
        SEPinProperties p;
        memset(&p, 0x5A, sizeof p);
        SEPinProperties untouched = p;
        // -1 and INT32_MIN would pass a signed check against the upper bound alone.
        EXPECT_EQ(r->dispatcher(r, MD_DESCRIBE_PIN, i, 0, &p, 0.0f), 0) << i;
        EXPECT_EQ(memcmp(&p, &untouched, sizeof p), 0) << i;
    }
    r->dispatcher(r, MD_CLOSE, 0, 0, nullptr, 0.0f);
}

TEST(Mixer4Identity, EnumerationThroughTheStandInHost) {
    auto instance = sehost_test::CreateChecked(Mixer4());
    ASSERT_NE(instance, nullptr);
    // Guards the indexing by kResponse below.
    ASSERT_EQ(instance->Descriptions().size(), size_t(kPins));
    EXPECT_EQ(instance->PinCount(), kPins);
    // The two entries come from the text "Exponential=0,Linear=1", split into a label and a number
    // each.
    const auto& list = instance->Descriptions()[kResponse].list;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].label, "Exponential");
    EXPECT_EQ(list[0].value, 0);
    EXPECT_EQ(list[1].label, "Linear");
    EXPECT_EQ(list[1].value, 1);
}

}  // namespace
}  // namespace mixer4_test

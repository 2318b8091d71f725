// chanmap keeps the frame's development assertions in every build. Each failed one reports
// "file:line: assertion failed: expression" and ends the program.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "chanmap_library.h"

using namespace chanmap_test;

namespace {

// A file name and a line number, in the regex dialect GoogleTest uses on this platform.
#if GTEST_USES_POSIX_RE
#define LINE_RE ":[0-9]+: assertion failed: "
#else
#define LINE_RE ":\\d+: assertion failed: "
#endif

// An event whose time stamp is not the host's sample clock.
void EventAtAnotherClock() {
    auto inst = OpenInstance();
    inst->Run(10);
    SEEvent e = {inst->Clock() + 1, EV_MIDI, 0x00643C90, 0, 0, nullptr};
    inst->Raw().Deliver(e);
}

TEST(ChanmapAssertionDeathTest, EventAtAnotherClock) {
    EXPECT_DEATH(EventAtAnotherClock(),
                 "SEModule_base\\.cpp" LINE_RE "e->time_stamp == SampleClock\\(\\)");
}

// MIDI into the past: a host whose clock moves on between the event's check and the send, so
// the message's clock (the event's) lies before the clock TransmitMIDI reads.
void MidiIntoThePast() {
    auto inst = OpenInstance();
    inst->Raw().SetClock(50);
    inst->Raw().StepClockOnRead(1);
    inst->Raw().DeliverMidi(0x00643C90);
}

TEST(ChanmapAssertionDeathTest, MidiSentIntoThePast) {
    EXPECT_DEATH(MidiIntoThePast(),
                 "SEPin\\.cpp" LINE_RE "sampleclock >= m_module->SampleClock\\(\\)");
}

// A description that breaks the pin-flag rule: chanmap leaves the host's flags untouched, so a
// host record that arrives with IO_PATCH_STORE alone on an input breaks it, whatever
// DescribePin answers.
void DescribeWithFlags(int32_t index, uint32_t flags) {
    auto inst = OpenInstance();
    SEPinProperties p;
    memset(&p, 0, sizeof p);
    p.flags = flags;
    inst->Dispatch(MD_DESCRIBE_PIN, index, 0, &p);
}

TEST(ChanmapAssertionDeathTest, DescriptionBreaksPinFlagRule) {
    for (int32_t index : {kChannel1, kMidiIn, kMappingActive, kPins}) {
        SCOPED_TRACE(index);
        EXPECT_DEATH(DescribeWithFlags(index, IO_PATCH_STORE),
                     "SEModule_base\\.cpp" LINE_RE "!\\(p->flags & IO_PATCH_STORE\\)");
    }
}

// The rule's three ways out pass: IO_PRIVATE, an output, or the GUI link.
TEST(ChanmapAssertion, PinFlagRuleKept) {
    auto inst = OpenInstance();
    const struct {
        int32_t index;
        uint32_t flags;
    } cases[] = {{0, IO_PATCH_STORE | IO_PRIVATE},
                 {kMidiOut, IO_PATCH_STORE},
                 {kMappingActive, IO_PATCH_STORE | IO_UI_COMMUNICATION},
                 {5, 0}};
    for (const auto& c : cases) {
        SEPinProperties p;
        memset(&p, 0, sizeof p);
        p.flags = c.flags;
        EXPECT_EQ(inst->Dispatch(MD_DESCRIBE_PIN, c.index, 0, &p), 1);
        EXPECT_EQ(p.flags, c.flags);
    }
}

}  // namespace

// Our Standard MIDI File reader, writer and tempo map on small hand-made files. The
// cross-check against an independent reader is smf_crosscheck.py.
#include <gtest/gtest.h>

#include <vector>

#include "files/smf.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A file of one format-0 track holding `body` (delta times and events as written).
Bytes OneTrack(const Bytes& body, uint16_t division = 480) {
    const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, uint8_t(division >> 8), uint8_t(division),
                          'M', 'T', 'r', 'k', 0, 0, uint8_t(body.size() >> 8), uint8_t(body.size())};
    return Cat(header, body);
}

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

TEST(Smf, MalformedFilesSayWhatIsWrong) {
    const Bytes good = OneTrack(Cat({0x00, 0x90, 60, 100}, kEnd));
    Bytes long_track = good;
    long_track[21] += 10;  // the track claims ten bytes more than the file holds
    Bytes two_tracks = good;
    two_tracks[11] = 2;
    two_tracks[9] = 1;  // format 1 declaring two tracks, holding one
    Bytes format2 = good;
    format2[9] = 2;
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"empty", {}, "no MThd"},
        {"not MIDI", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0}, "no MThd"},
        {"header cut", Bytes(good.begin(), good.begin() + 12), "no MThd"},
        {"track cut", Bytes(good.begin(), good.end() - 3), "truncated MIDI file"},
        {"track claims more", long_track, "truncated MIDI file"},
        {"missing track", two_tracks, "1 of 2 tracks"},
        {"format 2", format2, "format 2"},
        {"division 0", OneTrack(kEnd, 0), "division of 0"},
        {"running status first", OneTrack(Cat({0x00, 60, 100}, kEnd)), "without a running status"},
        {"status inside message", OneTrack(Cat({0x00, 0x90, 60, 0x80, 0}, kEnd)), "inside a channel message"},
        {"message cut by its track", OneTrack({0x00, 0x90, 60}), "truncated channel message"},
        {"five-byte delta", OneTrack(Cat({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}, kEnd)), "longer than four"},
        {"meta past track", OneTrack({0x00, 0xFF, 0x01, 0x20, 'a'}), "runs past its track"},
        {"sysex past track", OneTrack({0x00, 0xF0, 0x05, 1, 2}), "runs past its track"},
        {"running status after sysex", OneTrack(Cat({0x00, 0x90, 60, 1, 0x00, 0xF0, 0x01, 0xF7, 0x00, 61, 1}, kEnd)),
         "without a running status"},
        {"system common byte", OneTrack(Cat({0x00, 0xF2, 0, 0}, kEnd)), "not allowed"},
    };
    for (const Case& c : cases) {
        smf::File f;
        std::string error;
        EXPECT_FALSE(smf::Parse(c.bytes.data(), c.bytes.size(), &f, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Smf, RunningStatusAndItsLimits) {
    // Running status over a note pair and across a meta event; a one-data-byte program
    // change; then the track ends early and the bytes after its End of Track are ignored.
    const Bytes body = {0x00, 0x90, 60, 100, 0x10, 62, 90, 0x00, 0xFF, 0x01, 0x01, 'x', 0x05, 64, 80,
                        0x00, 0xC3, 7, 0x00, 9, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90};
    const Bytes file = OneTrack(body);
    smf::File f;
    std::string error;
    ASSERT_TRUE(smf::Parse(file.data(), file.size(), &f, &error)) << error;
    ASSERT_EQ(f.events.size(), 7u);
    const uint32_t words[] = {0x00643C90, 0x005A3E90, 0, 0x00504090, 0x07C3, 0x09C3};
    const uint32_t ticks[] = {0, 16, 16, 21, 21, 21};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f.events[size_t(i)].tick, ticks[i]) << i;
        if (i != 2) {
            EXPECT_EQ(smf::Word(f.events[size_t(i)]), words[i]) << i;
        }
    }
    EXPECT_EQ(f.events[2].kind, smf::Kind::Meta);
    EXPECT_EQ(f.events[6].type, smf::kMetaEndOfTrack);

    // Our writer uses running status too, and reads back to the same events.
    const Bytes again = smf::Encode(f);
    smf::File g;
    ASSERT_TRUE(smf::Parse(again.data(), again.size(), &g, &error)) << error;
    ASSERT_EQ(g.events.size(), f.events.size());
    for (size_t i = 0; i < f.events.size(); ++i) {
        EXPECT_EQ(g.events[i].tick, f.events[i].tick);
        EXPECT_EQ(g.events[i].status, f.events[i].status);
        EXPECT_EQ(g.events[i].data, f.events[i].data);
    }
    EXPECT_LT(again.size(), file.size());  // the note pair shares one status byte, the tail is gone
}

TEST(Smf, TempoMapRoundsToTheNearestSampleAndMapsBack) {
    smf::File f;
    f.division = 480;
    smf::Event tempo;
    tempo.kind = smf::Kind::Meta;
    tempo.status = 0xFF;
    tempo.type = smf::kMetaTempo;
    tempo.tick = 960;  // after two quarter notes at 120 bpm, 100 bpm (600000 us)
    tempo.data = {0x09, 0x27, 0xC0};
    f.events.push_back(tempo);
    const smf::TempoMap map(f);
    struct Case {
        uint32_t tick, rate;
        uint64_t clock;
    } cases[] = {
        {0, 48000, 0},
        {480, 48000, 24000},           // one quarter at 120 bpm
        {960, 44100, 44100},           // the tempo change
        {1440, 48000, 48000 + 28800},  // one quarter at 100 bpm after it
        {1, 48000, 50},                // 1/960 s = 50 samples exactly
        {1, 44100, 46},                // 45.9375 rounds up
        {961, 44100, 44100 + 55},      // 55.125 rounds down
        {3, 8, 0},                     // 0.003125 s * 8 = 0.025
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map.Clock(c.tick, c.rate), c.clock) << c.tick << " at " << c.rate;
        EXPECT_EQ(map.TickAt(c.clock, c.rate), c.rate >= 44100 ? c.tick : 0u) << c.tick;
    }
    EXPECT_DOUBLE_EQ(map.Seconds(1440), 1.6);
    // A clock between ticks maps to the nearest one.
    EXPECT_EQ(map.TickAt(24020, 48000), 480u);
    EXPECT_EQ(map.TickAt(24030, 48000), 481u);

    // SMPTE: 25 frames of 40 ticks, one tick a millisecond; tempo events do not count.
    f.division = uint16_t((uint8_t(-25) << 8) | 40);
    const smf::TempoMap smpte(f);
    EXPECT_EQ(smpte.Clock(1000, 48000), 48000u);
    EXPECT_EQ(smpte.Clock(1, 44100), 44u);  // 44.1 rounds down
}

TEST(Smf, GapsLongerThanADeltaAreBridged) {
    // A note, another after more than the longest delta, and the end of the track at the last
    // tick there is: what is written reads back with every event at its tick.
    smf::File f;
    smf::Event on;
    ASSERT_TRUE(smf::FromWord(0x403C90, &on));
    f.events.push_back(on);
    on.tick = smf::kMaxDelta + 7;
    f.events.push_back(on);
    const Bytes written = smf::Encode(f, UINT32_MAX);
    smf::File g;
    std::string error;
    ASSERT_TRUE(smf::Parse(written.data(), written.size(), &g, &error)) << error;
    std::vector<uint32_t> notes, fillers;
    for (const smf::Event& e : g.events) {
        if (e.kind == smf::Kind::Channel) notes.push_back(e.tick);
        else if (e.type == smf::kMetaText && e.data.empty()) fillers.push_back(e.tick);
    }
    EXPECT_EQ(notes, (std::vector<uint32_t>{0, smf::kMaxDelta + 7}));
    // An empty text event after each longest delta: one before the second note, fifteen before
    // the end.
    std::vector<uint32_t> bridges = {smf::kMaxDelta};
    for (uint64_t t = uint64_t(smf::kMaxDelta) * 2 + 7; t < UINT32_MAX; t += smf::kMaxDelta) bridges.push_back(uint32_t(t));
    EXPECT_EQ(bridges.size(), 16u);
    EXPECT_EQ(fillers, bridges);
    EXPECT_EQ(g.events.back().type, smf::kMetaEndOfTrack);
    EXPECT_EQ(g.events.back().tick, UINT32_MAX);
}

TEST(Smf, ReadTellsAnUnreadableFileFromOneOfAnotherKind) {
    struct Case {
        const char* path;
        bool unreadable;
        const char* error;
    } cases[] = {
        {"/nonexistent/x.mid", true, "cannot read /nonexistent/x.mid: No such file"},
        {"/proc/self/mem", true, "cannot read /proc/self/mem: Input/output error"},  // opens, reads nothing
        {"/dev/zero", false, "no MThd"},  // endless: only its first bytes are read
    };
    for (const Case& c : cases) {
        smf::File f;
        std::string error;
        bool unreadable = !c.unreadable;
        EXPECT_FALSE(smf::Read(c.path, &f, &error, &unreadable)) << c.path;
        EXPECT_EQ(unreadable, c.unreadable) << c.path;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
    }
}

TEST(Smf, SampleDivisionMakesOneTickOneSample) {
    struct Case {
        uint32_t rate;
        uint16_t division;
        uint32_t tempo;
    } cases[] = {
        {48000, 24000, 500000},   // rate / 2 at 120 bpm where it fits
        {44100, 22050, 500000},
        {96000, 32760, 341250},   // else the most ticks per quarter that make whole microseconds
        {192000, 32760, 170625},
        {44101, 960, 500000},     // none: 960 at 120 bpm
    };
    for (const Case& c : cases) {
        uint32_t tempo = 0;
        EXPECT_EQ(smf::SampleDivision(c.rate, &tempo), c.division) << c.rate;
        EXPECT_EQ(tempo, c.tempo) << c.rate;
        if (c.division == 960) continue;
        const smf::TempoMap map(c.division, tempo);
        for (uint32_t tick : {1u, 12345u, 4000000000u}) EXPECT_EQ(map.Clock(tick, c.rate), tick) << c.rate;
    }
}

}  // namespace

// Patches: statuses, samples and MIDI travelling from module to module in the same block, a
// mixer sleeping once the voice before it has ended and waking when it starts again, MIDI
// sources merged by clock, what a patch refuses, and a defect found in the middle of one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "breach_check.h"
#include "se/se_signals.h"
#include "sehost/host.h"

using namespace sehost;
using sehost_test::SharedLibrary;

namespace {

// Pin numbers as the modules describe them.
enum { kVoiceMidiIn = 0, kVoiceChannel = 1, kVoiceAttack = 2, kVoiceRelease = 3, kVoiceOut = 4 };
enum { kMixInput1 = 0, kMixVolume1 = 1, kMixOutput = 9 };
enum { kMapChannel1 = 0, kMapMidiIn = 16 };
enum { kTransposerOut = 2 };

const Library& Mixer4() { return SharedLibrary(MIXER4_LIBRARY); }
const Library& Chanmap() { return SharedLibrary(CHANMAP_LIBRARY); }
const Library& VoiceLib() { return SharedLibrary(VOICE_LIBRARY); }
const Library& Transposer() { return SharedLibrary(TRANSPOSER_LIBRARY); }

constexpr int32_t NoteOn(int channel, int key, int velocity) {
    return se::MidiWord(se::MIDI_NOTE_ON | channel, key, velocity);
}
constexpr int32_t NoteOff(int channel, int key) {
    return se::MidiWord(se::MIDI_NOTE_OFF | channel, key, 0);
}

void Build(Patch& patch, const std::vector<std::pair<std::string, const Library*>>& modules,
           const std::vector<std::vector<std::string>>& connections) {
    std::string message;
    for (const auto& [name, library] : modules) ASSERT_TRUE(patch.Add(name, *library, &message)) << message;
    for (const auto& c : connections)
        ASSERT_TRUE(patch.Connect(c[0], c[1], c[2], c[3], &message)) << message;
}

// The statuses an object sent for one pin, as (clock, status).
std::vector<std::pair<uint32_t, int32_t>> Statuses(const Instance& object, int32_t pin) {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (const StatusNotice& n : object.StatusOut())
        if (n.pin == pin) out.emplace_back(n.clock, n.status);
    return out;
}

// The status in force for a pin at a clock: the last one sent for a clock at or before it.
int32_t StatusAt(const Instance& object, int32_t pin, uint32_t clock) {
    int32_t status = ST_STREAMING;
    for (const auto& [c, s] : Statuses(object, pin))
        if (c <= clock) status = s;
    return status;
}

}  // namespace

// voice -> mixer "mix" -> mixer "master", both at unity gain. The voice's end (ST_ONCE at the
// sample its release ends) reaches mix at that clock, mix passes it on at the same clock, and
// each mixer sleeps once it has mixed one more block; the next note wakes all three at its
// clock, in the same block. The samples arrive unchanged all the way, copied out of poisoned
// outputs or, unpoisoned, read from the output's own buffer.
class PatchWires : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Poisoned, PatchWires, ::testing::Bool());

TEST_P(PatchWires, StatusTravelsFromAVoiceThroughTheMixers) {
    PatchOptions options;
    options.block_size = 256;
    options.object.poison_outputs = GetParam();
    Patch patch(options);
    Build(patch, {{"master", &Mixer4()}, {"mix", &Mixer4()}, {"voice", &VoiceLib()}},
          {{"voice", "Audio Out", "mix", "Input 1"}, {"mix", "Output", "master", "Input 1"}});
    Instance& voice = *patch.Object("voice");
    Instance& mix = *patch.Object("mix");
    Instance& master = *patch.Object("master");
    ASSERT_TRUE(voice.SetPinValue(kVoiceRelease, 0, 10.0));  // 441 samples
    ASSERT_TRUE(mix.SetValue(kMixVolume1, 0, 1.0f));
    ASSERT_TRUE(master.SetValue(kMixVolume1, 0, 1.0f));
    std::string message;
    ASSERT_TRUE(patch.Open(&message)) << message;
    // Added first, but it listens to mix, which listens to the voice.
    EXPECT_EQ(patch.Order(), (std::vector<size_t>{2, 1, 0}));

    voice.SendMidi(kVoiceMidiIn, 100, NoteOn(0, 69, 127));
    voice.SendMidi(kVoiceMidiIn, 1000, NoteOff(0, 69));
    voice.SendMidi(kVoiceMidiIn, 3000, NoteOn(0, 72, 64));
    const uint32_t kEnd = 1000 + 441, kWake = 3000;

    std::vector<int32_t> mix_calls;  // process calls of mix after each block
    for (uint32_t block = 0; block < 16; ++block) {
        patch.Run(256);
        mix_calls.push_back(mix.ProcessCalls());
    }

    EXPECT_EQ(Statuses(voice, kVoiceOut),
              (std::vector<std::pair<uint32_t, int32_t>>{
                  {0, ST_ONCE}, {100, ST_STREAMING}, {kEnd, ST_ONCE}, {kWake, ST_STREAMING}}));
    for (const Instance* m : {&mix, &master}) {
        SCOPED_TRACE(m == &mix ? "mix" : "master");
        EXPECT_EQ(StatusAt(*m, kMixOutput, 100), ST_STREAMING);
        EXPECT_EQ(StatusAt(*m, kMixOutput, kEnd - 1), ST_STREAMING);
        EXPECT_EQ(StatusAt(*m, kMixOutput, kEnd), ST_ONCE);
        EXPECT_EQ(StatusAt(*m, kMixOutput, kWake - 1), ST_ONCE);
        EXPECT_EQ(StatusAt(*m, kMixOutput, kWake), ST_STREAMING);
        // The countdown of one block runs from kEnd: the sleep request comes in the process
        // call that reaches kEnd + 256, the one starting at 1536.
        const std::vector<HostCall> sleeps = m->CallsWith(HC_SLEEP);
        ASSERT_FALSE(sleeps.empty());
        std::vector<uint32_t> after_end;
        for (const HostCall& c : sleeps)
            if (c.clock >= kEnd) after_end.push_back(c.clock);
        ASSERT_FALSE(after_end.empty());
        EXPECT_EQ(after_end.front(), 1536u);
    }
    // Asleep from 1792 (block 7) until the block of 3000 (block 11): no process call.
    for (size_t b = 7; b < 11; ++b) EXPECT_EQ(mix_calls[b], mix_calls[6]) << "block " << b;
    EXPECT_GT(mix_calls[11], mix_calls[10]);
    EXPECT_GT(mix.SleptSamples(), 0u);

    const std::vector<float>& played = voice.Output(kVoiceOut);
    ASSERT_EQ(played.size(), 16u * 256);
    EXPECT_EQ(played[99], 0.0f);
    EXPECT_NE(played[200], 0.0f);
    EXPECT_EQ(played[kEnd], 0.0f);
    EXPECT_NE(played[kEnd - 1], 0.0f);
    EXPECT_NE(played[kWake + 50], 0.0f);
    EXPECT_EQ(mix.Output(kMixOutput), played);
    EXPECT_EQ(master.Output(kMixOutput), played);
    EXPECT_EQ(patch.BreachCount(), 0u) << patch.FormatBreaches();
}

// chanmap "map" moves channel 1 to 2; a second mapper "other" passes everything. Both feed
// the transposer's one MIDI input, so their messages arrive there merged by clock (at one
// clock, "map" first: it runs first); the voice on channel 2 starts at the clock its note
// left "map", in the same block.
TEST(Patch, MidiTravelsThroughChanmapAtItsClock) {
    Patch patch;
    Build(patch,
          {{"map", &Chanmap()}, {"other", &Chanmap()}, {"transposer", &Transposer()},
           {"voice", &VoiceLib()}},
          {{"map", "MIDI Out", "transposer", "MIDI In"},
           {"other", "MIDI Out", "transposer", "MIDI In"},
           {"map", "MIDI Out", "voice", "MIDI In"}});
    Instance& map = *patch.Object("map");
    Instance& other = *patch.Object("other");
    ASSERT_TRUE(map.SetListValue(kMapChannel1, 0, 1));                 // channel 1 to 2
    ASSERT_TRUE(patch.Object("voice")->SetListValue(kVoiceChannel, 0, 1));  // plays channel 2
    std::string message;
    ASSERT_TRUE(patch.Open(&message)) << message;

    const int32_t cc = se::MidiWord(se::MIDI_CONTROL_CHANGE | 0, 7, 100);
    map.SendMidi(kMapMidiIn, 300, cc);
    other.SendMidi(kMapMidiIn, 500, NoteOn(2, 60, 90));
    other.SendMidi(kMapMidiIn, 700, NoteOn(3, 61, 90));
    map.SendMidi(kMapMidiIn, 700, NoteOn(0, 62, 90));
    map.SendMidi(kMapMidiIn, 1100, NoteOff(0, 62));
    patch.Run(2048);

    std::vector<std::pair<uint32_t, int32_t>> arrived;
    for (const MidiMessage& m : patch.Object("transposer")->MidiOut()) {
        EXPECT_EQ(m.pin, kTransposerOut);
        arrived.emplace_back(m.clock, m.message);
    }
    EXPECT_EQ(arrived, (std::vector<std::pair<uint32_t, int32_t>>{
                           {300, se::MidiWithChannel(cc, 1)},
                           {500, NoteOn(2, 60, 90)},
                           {700, NoteOn(1, 62, 90)},
                           {700, NoteOn(3, 61, 90)},
                           {1100, NoteOff(1, 62)}}));
    EXPECT_EQ(StatusAt(*patch.Object("voice"), kVoiceOut, 699), ST_ONCE);
    EXPECT_EQ(StatusAt(*patch.Object("voice"), kVoiceOut, 700), ST_STREAMING);
    const std::vector<float>& played = patch.Object("voice")->Output(kVoiceOut);
    EXPECT_EQ(played[700], 0.0f);  // the sine's first sample, at its zero crossing
    EXPECT_NE(played[701], 0.0f);
    EXPECT_EQ(patch.BreachCount(), 0u) << patch.FormatBreaches();
}

// What a patch refuses, each with the message that says why and what exists.
TEST(Patch, RefusesWhatItCannotRun) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> connections;  // the last one is refused
        const char* message;                                // or, with no connection refused,
                                                            // Open's
    };
    const Case cases[] = {
        {"a pin name that is no input",
         {{"a", "Output", "b", "Input 5"}},
         "\"a\" \"Output\" -> \"b\" \"Input 5\": module \"b\" has no input \"Input 5\"; its "
         "inputs: \"Input 1\", \"Volume 1\", \"Input 2\", \"Volume 2\", \"Input 3\", \"Volume 3\", "
         "\"Input 4\", \"Volume 4\", \"Main Vol.\", \"Response\""},
        {"an input named as the output",
         {{"a", "Input 1", "b", "Input 1"}},
         "\"a\" \"Input 1\" -> \"b\" \"Input 1\": module \"a\" has no output \"Input 1\"; its "
         "outputs: \"Output\""},
        {"a module that is not there",
         {{"a", "Output", "mixer", "Input 1"}},
         "\"a\" \"Output\" -> \"mixer\" \"Input 1\": no module \"mixer\" in the patch; its "
         "modules: \"a\", \"b\", \"map\", \"voice\""},
        {"two streams into one input",
         {{"a", "Output", "b", "Input 1"}, {"voice", "Audio Out", "b", "Input 1"}},
         "\"voice\" \"Audio Out\" -> \"b\" \"Input 1\": the input listens to \"a\" \"Output\" "
         "already; a stream input takes one connection"},
        {"the same connection twice",
         {{"map", "MIDI Out", "voice", "MIDI In"}, {"map", "MIDI Out", "voice", "MIDI In"}},
         "\"map\" \"MIDI Out\" -> \"voice\" \"MIDI In\": connected already"},
        {"a stream into a list",
         {{"voice", "Audio Out", "b", "Response"}},
         "\"voice\" \"Audio Out\" -> \"b\" \"Response\": the output carries a stream and the "
         "input a value; a connection joins a stream to a stream or MIDI to MIDI"},
        {"MIDI into a stream",
         {{"map", "MIDI Out", "b", "Input 2"}},
         "\"map\" \"MIDI Out\" -> \"b\" \"Input 2\": the output carries MIDI and the input a "
         "stream; a connection joins a stream to a stream or MIDI to MIDI"},
        {"a cycle of two mixers",
         {{"voice", "Audio Out", "a", "Input 2"}, {"a", "Output", "b", "Input 1"},
          {"b", "Output", "a", "Input 1"}},
         "the connections make a cycle: \"a\" -> \"b\" -> \"a\"; every module runs after the "
         "modules it listens to, so a patch holds no cycle"},
        {"a mapper listening to itself",
         {{"map", "MIDI Out", "map", "MIDI In"}},
         "the connections make a cycle: \"map\" -> \"map\"; every module runs after the "
         "modules it listens to, so a patch holds no cycle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Patch patch;
        Build(patch, {{"a", &Mixer4()}, {"b", &Mixer4()}, {"map", &Chanmap()}, {"voice", &VoiceLib()}},
              {});
        std::string message;
        bool refused = false;
        for (const auto& k : c.connections) {
            if (!patch.Connect(k[0], k[1], k[2], k[3], &message)) {
                refused = true;
                EXPECT_EQ(&k, &c.connections.back()) << message;
                break;
            }
        }
        if (!refused) {
            EXPECT_FALSE(patch.Open(&message));
            EXPECT_FALSE(patch.IsOpen());
        }
        EXPECT_EQ(message, c.message);
    }
    Patch patch;
    std::string message;
    ASSERT_TRUE(patch.Add("a", Mixer4(), &message));
    EXPECT_FALSE(patch.Add("a", Chanmap(), &message));
    EXPECT_EQ(message, "two modules named \"a\"");
}

// A connected input is the patch's: it cannot also be set. An unconnected one keeps its
// default or its setting.
TEST(Patch, ConnectedInputsAreNotSetAndOthersHoldTheirValues) {
    Patch patch;
    Build(patch, {{"voice", &VoiceLib()}, {"mix", &Mixer4()}},
          {{"voice", "Audio Out", "mix", "Input 1"}});
    Instance& mix = *patch.Object("mix");
    EXPECT_FALSE(mix.SetValue(kMixInput1, 0, 0.5f));
    EXPECT_FALSE(mix.SetStream(kMixInput1, 0, [](uint32_t) { return 0.5f; }));
    EXPECT_TRUE(mix.SetValue(2, 0, 0.5f));           // "Input 2"
    EXPECT_TRUE(mix.SetValue(3, 0, 1.0f));           // "Volume 2"
    std::string message;
    ASSERT_TRUE(patch.Open(&message)) << message;
    patch.Run(600);
    for (float s : mix.Output(kMixOutput)) ASSERT_EQ(s, 0.5f);  // "Main Vol." holds "10"
    EXPECT_EQ(patch.BreachCount(), 0u) << patch.FormatBreaches();
}

// A plug-in that writes past its span, between a voice and a mixer: the breach is listed
// under its name, and the samples still travel through it.
TEST(Patch, EveryObjectIsChecked) {
    const Library& defect = SharedLibrary(WRITES_OUTSIDE_SPAN_LIBRARY);
    Patch patch;
    Build(patch, {{"voice", &VoiceLib()}, {"defect", &defect}, {"mix", &Mixer4()}},
          {{"voice", "Audio Out", "defect", "In"}, {"defect", "Out", "mix", "Input 1"}});
    ASSERT_TRUE(patch.Object("mix")->SetValue(kMixVolume1, 0, 1.0f));
    std::string message;
    ASSERT_TRUE(patch.Open(&message)) << message;
    patch.Object("voice")->SendMidi(kVoiceMidiIn, 10, NoteOn(0, 60, 100));
    patch.Run(512);
    EXPECT_EQ(patch.Object("voice")->Breaches().size(), 0u);
    EXPECT_EQ(patch.Object("mix")->Breaches().size(), 0u);
    ASSERT_FALSE(patch.Object("defect")->Breaches().empty());
    EXPECT_EQ(patch.FormatBreaches().rfind("\"defect\": clock 0: output written outside the span: ", 0), 0u)
        << patch.FormatBreaches();
    EXPECT_EQ(patch.Object("mix")->Output(kMixOutput), patch.Object("voice")->Output(kVoiceOut));
}

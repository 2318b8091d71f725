// validate/checks/process.cpp - the checks of processing: renders judged by what the host may rely on.
#include "validate/common.h"

#include <float.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>

namespace modhost {

namespace {

// Every output sample finite, for a render whose inputs all are.
void ExpectFinite(const Rendering& r, const RenderSetup& setup) {
    // Outputs are searched in pin order and each from clock 0, so the report names the earliest
    // bad sample of the first bad output, which need not be the earliest of the whole render.
    for (size_t k = 0; k < r.outputs.size(); ++k)
        for (size_t i = 0; i < r.outputs[k].size(); ++i)
            if (!std::isfinite(r.outputs[k][i])) {
                char got[400];
                snprintf(got, sizeof got, "output %s: %g at clock %zu (%s)", r.PinText(r.output_pins[k]).c_str(),
                         double(r.outputs[k][i]), i, SetupText(setup).c_str());
                Expect(false, "finite output samples from finite inputs", got);
            }
}

}  // namespace

namespace {

// The stimulus with every value pin (DT_BOOL, DT_FLOAT, DT_INT) held from clock 0 at one of its
// edge values: 0, -1 (a bool: 1) or its largest.
Stimulus AtEdge(Stimulus s, const std::vector<sehost::PinDescription>& pins, int edge) {
    // Random settings are removed first, as a later one would move the pin off its edge. Actions
    // of every other kind stay, so the edge values meet live input.
    std::vector<Action> kept;
    for (const Action& a : s.actions)
        if (a.kind != Action::Setting) kept.push_back(a);
    for (const sehost::PinDescription& d : pins) {
        if (d.pin_index < 0 || d.direction != DR_IN) continue;
        if (d.datatype != DT_BOOL && d.datatype != DT_FLOAT && d.datatype != DT_INT) continue;
        Action a{Action::Setting, 0, d.pin_index};
        // An integer pin's value also travels as a float here. 2147483520 is the largest float
        // below 2^31: the next one up, 2^31 itself, would overflow int32_t when converted.
        const float largest = d.datatype == DT_BOOL ? 1.0f : d.datatype == DT_INT ? 2147483520.0f : FLT_MAX;
        a.value = edge == 0 ? 0.0f : edge == 1 ? (d.datatype == DT_BOOL ? 1.0f : -1.0f) : largest;
        // Put at the front so that the setting comes before other actions at clock 0. The pins end
        // up in reverse order, which does not matter as each has a single setting.
        kept.insert(kept.begin(), a);
    }
    s.actions = kept;
    return s;
}

// Must accept the same pins as the filter in AtEdge. If it were wider, the edge renders would run
// with no edge value set.
bool HasValuePins(const std::vector<sehost::PinDescription>& pins) {
    for (const sehost::PinDescription& d : pins)
        if (d.pin_index >= 0 && d.direction == DR_IN &&
            (d.datatype == DT_BOOL || d.datatype == DT_FLOAT || d.datatype == DT_INT))
            return true;
    return false;
}

}  // namespace

// Runs the same number of renders at any level: three for the edge values when there are value
// pins, then five rates with two block sizes each, so 13 or 10. Each render draws a new stimulus.
void CheckFinite(CheckContext& ctx) {
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    const bool repeats = LastPinRepeats(pins);
    // First every value pin at each of its edge values, in every run; then random ones.
    if (HasValuePins(pins)) {
        for (int edge = 0; edge < 3; ++edge) {
            RenderSetup setup;
            setup.block_size = RandomBlock(ctx);
            const Stimulus s = AtEdge(MakeStimulus(pins, ctx.rng, RenderLength(ctx)), pins, edge);
            ExpectFinite(Rendered(ctx, s, setup), setup);
        }
    }
    for (float rate : rates) {
        // Block size 1 is certain to run once, at 44100; the other rates draw one of the odd
        // sizes. 4096 runs at each rate.
        const int32_t blocks[] = {rate == 44100.0f ? 1 : kOddBlocks[ctx.Random(0, 5)], 4096};
        for (int32_t block : blocks) {
            RenderSetup setup;
            setup.sample_rate = rate;
            setup.block_size = block;
            // Drawn only for a module whose last pin repeats; otherwise the count keeps its
            // default.
            if (repeats) setup.repeats = int32_t(ctx.Random(0, 3));
            const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
            ExpectFinite(Rendered(ctx, s, setup), setup);
        }
    }
}

// The input stream pins, each alone and then all together (one set when there is one pin).
std::vector<std::vector<int32_t>> StreamingSets(const std::vector<sehost::PinDescription>& pins) {
    // For stream pins 0 and 2 this gives {0}, {2}, {0, 2}; for pin 0 alone just {0}, as a joint
    // set would repeat it. With no input stream the result is empty and CheckSleep runs its random
    // rounds alone.
    std::vector<std::vector<int32_t>> sets;
    std::vector<int32_t> all;
    for (const sehost::PinDescription& d : pins)
        if (d.pin_index >= 0 && d.direction == DR_IN && d.datatype == DT_FSAMPLE) {
            sets.push_back({d.pin_index});
            all.push_back(d.pin_index);
        }
    if (all.size() > 1) sets.push_back(all);
    return sets;
}

namespace {

// The first clock at which two renderings differ (outputs or MIDI), or UINT32_MAX.
uint32_t FirstDifferentClock(const Rendering& a, const Rendering& b) {
    // Also serves as the bound of the sample loop: once output 0 differs at clock 300, later
    // outputs are searched only below 300.
    uint32_t first = UINT32_MAX;
    for (size_t k = 0; k < a.outputs.size() && k < b.outputs.size(); ++k)
        for (size_t i = 0; i < a.outputs[k].size() && i < b.outputs[k].size() && i < first; ++i)
            if (!SameSample(a.outputs[k][i], b.outputs[k][i])) first = uint32_t(i);
    // The first unequal pair settles the MIDI side, and the earlier of its two clocks counts,
    // since one render may have lost or delayed a message. Messages past the end of the shorter
    // list are not compared, so a difference there alone leaves UINT32_MAX.
    for (size_t i = 0; i < a.midi.size() && i < b.midi.size(); ++i) {
        const sehost::MidiMessage &x = a.midi[i], &y = b.midi[i];
        if (x.pin == y.pin && x.clock == y.clock && x.message == y.message) continue;
        first = std::min(first, std::min(x.clock, y.clock));
        break;
    }
    return first;
}

// The input stream pins streaming at `clock` under the stimulus, as messages name them.
std::string StreamingAt(const Stimulus& s, const std::vector<sehost::PinDescription>& pins, uint32_t clock) {
    std::string names;
    for (const sehost::PinDescription& d : pins) {
        if (d.pin_index < 0 || d.direction != DR_IN || d.datatype != DT_FSAMPLE) continue;
        bool streaming = false;
        // The last matching action in the list wins, so the actions must stand in clock order.
        // With Stream at clock 0 and Value at 500, the pin streams at clock 499 and holds still at
        // 500. Other kinds of action on the pin change nothing.
        for (const Action& a : s.actions)
            if (a.pin == d.pin_index && a.clock <= clock && (a.kind == Action::Value || a.kind == Action::Stream))
                streaming = a.kind == Action::Stream;
        if (streaming) names += (names.empty() ? "" : ", ") + sehost::PinText(d.pin_index, d.name);
    }
    return names;
}

// A sleep asked for while an output buffer held more than one value, as a failure.
void ExpectSettledSleeps(const Rendering& r, const std::string& inputs, int32_t block,
                         const std::string& streaming) {
    if (r.unsettled.empty()) return;
    // One example is enough for the report: the first such sleep, with the buffer's value at place
    // 0 and one that differs from it further on.
    const sehost::UnsettledSleep& u = r.unsettled.front();
    char got[400];
    snprintf(got, sizeof got,
             "output %s: asked for sleep in the process call at clock %u while its buffer held "
             "%.9g at place 0 and %.9g at place %u",
             r.PinText(u.pin).c_str(), unsigned(u.clock), double(u.held), double(u.other),
             unsigned(u.offset));
    Expect(false,
           "every output buffer holding one value over the whole block whenever the object asks "
           "for sleep, since the host may present it as it is while the object sleeps (" +
               inputs + ", block size " + std::to_string(block) + ")",
           got + std::string(streaming.empty() ? ", while no input streamed" : ", while " + streaming + " streamed"));
}

}  // namespace

// Renders each stimulus twice with one setup, sleep honoured and then ignored. Both renders must
// have settled buffers at each sleep request, and the two must agree, as sleeping may save work
// but not change the sound.
void CheckSleep(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    // First each input stream streaming alone while the others hold still, then all of them
    // together, so that a sleep decision that overlooks one input is found whatever the
    // seed; then random inputs.
    struct Round {
        Stimulus stimulus;
        std::string inputs;
    };
    std::vector<Round> rounds;
    for (const std::vector<int32_t>& set : StreamingSets(pins)) {
        std::string inputs;
        for (int32_t pin : set) {
            for (const sehost::PinDescription& d : pins)
                if (d.pin_index == pin) inputs += (inputs.empty() ? "" : ", ") + sehost::PinText(pin, d.name);
        }
        // The set's size picks the words: one pin is "streaming alone", a joint set is
        // "streaming".
        inputs += set.size() == 1 ? " streaming alone" : " streaming";
        rounds.push_back({MakeStimulus(pins, ctx.rng, RenderLength(ctx), set), inputs});
    }
    for (int round = 0; round < ctx.level; ++round)
        rounds.push_back({MakeStimulus(pins, ctx.rng, RenderLength(ctx)), "random inputs"});
    int slept = 0;
    for (const Round& round : rounds) {
        RenderSetup setup;
        // Drawn once per round and shared by both renders, so that a difference can come only from
        // the sleep.
        setup.block_size = RandomBlock(ctx);
        const Rendering honoured = Rendered(ctx, round.stimulus, setup);
        slept += honoured.slept;
        // Judged before the two renders are compared, because an unsettled buffer is the more
        // exact explanation of a difference that may follow from it.
        auto settled = [&](const Rendering& r) {
            if (!r.unsettled.empty())
                ExpectSettledSleeps(r, round.inputs, setup.block_size,
                                    StreamingAt(round.stimulus, pins, r.unsettled.front().clock));
        };
        settled(honoured);
        setup.honour_sleep = false;
        const Rendering ignored = Rendered(ctx, round.stimulus, setup);
        settled(ignored);
        const std::string diff = FirstDifference(honoured, ignored);
        // Equal renders end the round here; the rest only builds the report of a failure.
        if (diff.empty()) continue;
        // The sleep that the difference follows, and what streamed when it was asked for.
        const uint32_t at = FirstDifferentClock(honoured, ignored);
        std::string when;
        // Each match overwrites the one before, leaving the last request up to the difference.
        // With requests at clocks 100 and 900 and a difference at 700, the report names 100.
        for (uint32_t c : honoured.sleep_clocks)
            if (c <= at) {
                const std::string streaming = StreamingAt(round.stimulus, pins, c);
                when = "; it asked for sleep at clock " + std::to_string(c) + " while " +
                       (streaming.empty() ? std::string("no input streamed") : streaming + " streamed");
            }
        Expect(false,
               "the same output with sleep honoured and ignored (" + round.inputs + ", block size " +
                   std::to_string(setup.block_size) + ")",
               diff + " (honoured, then ignored)" + when);
    }
    ctx.note = "the object asked for sleep in " + std::to_string(slept) + " of " +
               std::to_string(rounds.size()) + " renders";
}

// Compares three ways of cutting the same stimulus into blocks with one reference render. State
// that advances per block instead of per sample, or an event applied at a block's start instead of
// at its clock, shows up as a difference.
void CheckBlockSize(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (int round = 0; round < ctx.level; ++round) {
        const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        // Sleep ignored: the samples alone are judged here; process.sleep shows that
        // honouring a sleep request changes none of them.
        RenderSetup reference;
        reference.block_size = 4096;
        reference.honour_sleep = false;
        const Rendering want = Rendered(ctx, s, reference);
        RenderSetup variants[3];
        // One sample per call is the hardest cut: each event falls on a block boundary and nothing
        // can be smoothed across a block.
        variants[0].block_size = 1;
        variants[1].block_size = kOddBlocks[ctx.Random(0, 5)];
        // Drawn from 1 up, because a split seed of 0 means that the blocks are not split. The seed
        // is put in the report so that the cut can be made again.
        variants[1].split_seed = ctx.Random(1, 0x7FFFFFFF);
        variants[2].block_size = int32_t(ctx.Random(2, 2048));
        variants[2].split_seed = ctx.Random(1, 0x7FFFFFFF);
        for (RenderSetup& v : variants) v.honour_sleep = false;
        for (const RenderSetup& v : variants) {
            const std::string diff = FirstDifference(want, Rendered(ctx, s, v));
            std::string blocks = "block size " + std::to_string(v.block_size);
            if (v.split_seed) blocks += " in runs of random lengths (split " + std::to_string(v.split_seed) + ")";
            Expect(diff.empty(),
                   "the same output and MIDI with block size 4096 and with " + blocks +
                       " (sample rate 44100, sleep ignored)",
                   diff + " (block size 4096 first, then " + blocks + ")");
        }
    }
}

// The first render is the measure for three more: a second object by itself, and a pair run in
// turns. The second object shows up state left over from an earlier one or memory read before it
// is set; the pair shows up state that live objects share.
void CheckDeterministic(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (int round = 0; round < ctx.level; ++round) {
        RenderSetup setup;
        setup.block_size = RandomBlock(ctx);
        const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        const Rendering first = Rendered(ctx, s, setup);
        ctx.Step("the same render on a second object");
        const std::string diff = FirstDifference(first, RenderAll(ctx.library, s, setup));
        Expect(diff.empty(), "a second object fed the same gives the same", diff);
        const std::vector<Rendering> both = Interleaved(ctx, {s, s}, setup);
        for (const Rendering& r : both) {
            const std::string d = FirstDifference(first, r);
            Expect(d.empty(), "two objects fed the same, run in turns, give what one gives alone", d);
        }
    }
}

// Uses two different stimuli, where CheckDeterministic feeds both objects the same. Shared state
// can stay hidden when both objects write equal values into it, but not when their inputs differ.
void CheckIndependent(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (int round = 0; round < ctx.level; ++round) {
        RenderSetup setup;
        setup.block_size = RandomBlock(ctx);
        const Stimulus s1 = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        const Stimulus s2 = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        ctx.Step("two renders alone, " + SetupText(setup));
        // Both are rendered alone before the pair, so the expected results cannot be touched by
        // the interleaving.
        const Rendering alone1 = RenderAll(ctx.library, s1, setup);
        const Rendering alone2 = RenderAll(ctx.library, s2, setup);
        const std::vector<Rendering> both = Interleaved(ctx, {s1, s2}, setup);
        const std::string d1 = FirstDifference(alone1, both[0]);
        Expect(d1.empty(), "the first of two objects run in turns gives what it gives alone", d1);
        const std::string d2 = FirstDifference(alone2, both[1]);
        Expect(d2.empty(), "the second of two objects run in turns gives what it gives alone", d2);
    }
}

// Judges no samples, just the breaches the host noted while rendering. Rate, block size, sleep and
// splitting are drawn separately, so the rounds cover mixtures that the other checks keep apart.
void CheckContract(CheckContext& ctx) {
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (int round = 0; round < 2 * ctx.level; ++round) {
        RenderSetup setup;
        // Both ends of the range are included, so 0 to 4 reaches each of the five rates. The range
        // must follow the length of the array.
        setup.sample_rate = rates[ctx.Random(0, 4)];
        setup.block_size = RandomBlock(ctx);
        setup.honour_sleep = ctx.Random(0, 1) == 1;
        // The first draw decides whether the blocks are split at all; the second gives a seed that
        // cannot be 0.
        setup.split_seed = ctx.Random(0, 1) ? ctx.Random(1, 0x7FFFFFFF) : 0;
        const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        const Rendering r = Rendered(ctx, s, setup);
        if (r.breaches.empty()) continue;
        // The first breach is shown in full and the others are counted, since later ones often
        // follow from it.
        const sehost::Breach& b = r.breaches.front();
        Expect(false, "no breach of the host's contract (" + SetupText(setup) + ")",
               "clock " + std::to_string(b.clock) + ": " + b.rule + ": " + b.detail +
                   (r.breaches.size() > 1 ? " (and " + std::to_string(r.breaches.size() - 1) + " more)" : ""));
    }
}

}  // namespace modhost

// validate/checks/process.cpp - the checks of processing: renders judged by what the host may rely on.
#include "validate/common.h"

#include <math.h>
#include <stdio.h>

namespace modhost {

namespace {

// Every output sample finite, for a render whose inputs all are.
void ExpectFinite(const Rendering& r, const RenderSetup& setup) {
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

void CheckFinite(CheckContext& ctx) {
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (float rate : rates) {
        const int32_t blocks[] = {rate == 44100.0f ? 1 : kOddBlocks[ctx.Random(0, 5)], 4096};
        for (int32_t block : blocks) {
            RenderSetup setup;
            setup.sample_rate = rate;
            setup.block_size = block;
            setup.repeats = int32_t(ctx.Random(0, 3));  // for a last pin that repeats
            const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
            ExpectFinite(Rendered(ctx, s, setup), setup);
        }
    }
}

// The input stream pins, each alone and then all together (one set when there is one pin).
std::vector<std::vector<int32_t>> StreamingSets(const std::vector<sehost::PinDescription>& pins) {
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
        inputs += set.size() == 1 ? " streaming alone" : " streaming";
        rounds.push_back({MakeStimulus(pins, ctx.rng, RenderLength(ctx), set), inputs});
    }
    for (int round = 0; round < ctx.level; ++round)
        rounds.push_back({MakeStimulus(pins, ctx.rng, RenderLength(ctx)), "random inputs"});
    int slept = 0;
    for (const Round& round : rounds) {
        RenderSetup setup;
        setup.block_size = RandomBlock(ctx);
        const Rendering honoured = Rendered(ctx, round.stimulus, setup);
        slept += honoured.slept;
        setup.honour_sleep = false;
        const Rendering ignored = Rendered(ctx, round.stimulus, setup);
        const std::string diff = FirstDifference(honoured, ignored);
        Expect(diff.empty(),
               "the same output with sleep honoured and ignored (" + round.inputs + ", block size " +
                   std::to_string(setup.block_size) + ")",
               diff + " (honoured, then ignored)");
    }
    ctx.note = "the object asked for sleep in " + std::to_string(slept) + " of " +
               std::to_string(rounds.size()) + " renders";
}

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
        variants[0].block_size = 1;
        variants[1].block_size = kOddBlocks[ctx.Random(0, 5)];
        variants[1].split_seed = ctx.Random(1, 0x7FFFFFFF);
        variants[2].block_size = int32_t(ctx.Random(2, 2048));
        variants[2].split_seed = ctx.Random(1, 0x7FFFFFFF);
        for (RenderSetup& v : variants) v.honour_sleep = false;
        for (const RenderSetup& v : variants) {
            const std::string diff = FirstDifference(want, Rendered(ctx, s, v));
            Expect(diff.empty(), "the same output and MIDI with " + SetupText(v) + " as with block size 4096",
                   diff + " (4096 first)");
        }
    }
}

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

void CheckIndependent(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (int round = 0; round < ctx.level; ++round) {
        RenderSetup setup;
        setup.block_size = RandomBlock(ctx);
        const Stimulus s1 = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        const Stimulus s2 = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        ctx.Step("two renders alone, " + SetupText(setup));
        const Rendering alone1 = RenderAll(ctx.library, s1, setup);
        const Rendering alone2 = RenderAll(ctx.library, s2, setup);
        const std::vector<Rendering> both = Interleaved(ctx, {s1, s2}, setup);
        const std::string d1 = FirstDifference(alone1, both[0]);
        Expect(d1.empty(), "the first of two objects run in turns gives what it gives alone", d1);
        const std::string d2 = FirstDifference(alone2, both[1]);
        Expect(d2.empty(), "the second of two objects run in turns gives what it gives alone", d2);
    }
}

void CheckContract(CheckContext& ctx) {
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (int round = 0; round < 2 * ctx.level; ++round) {
        RenderSetup setup;
        setup.sample_rate = rates[ctx.Random(0, 4)];
        setup.block_size = RandomBlock(ctx);
        setup.honour_sleep = ctx.Random(0, 1) == 1;
        setup.split_seed = ctx.Random(0, 1) ? ctx.Random(1, 0x7FFFFFFF) : 0;
        const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        const Rendering r = Rendered(ctx, s, setup);
        if (r.breaches.empty()) continue;
        const sehost::Breach& b = r.breaches.front();
        Expect(false, "no breach of the host's contract (" + SetupText(setup) + ")",
               "clock " + std::to_string(b.clock) + ": " + b.rule + ": " + b.detail +
                   (r.breaches.size() > 1 ? " (and " + std::to_string(r.breaches.size() - 1) + " more)" : ""));
    }
}

}  // namespace modhost

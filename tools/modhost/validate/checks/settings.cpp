// validate/checks/settings.cpp - process.settings: a setting changed after MD_OPEN is followed.
// The host writes a list or value pin's variable whenever the user changes it (and tells the
// pin with ST_ONCE), and may send a new sample rate or block size at any time after the object
// is made; a module that read one only in Open keeps giving what the old setting gave.
#include <float.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "validate/checks.h"
#include "validate/common.h"
#include "core/core.h"

namespace modhost {

namespace {

// One setting changed after MD_OPEN, and the same setting as an object opens with.
struct Change {
    std::string what;       // `"Drive" (pin 5) set to -1`
    Action action;          // the pin's new value (its clock 0), for a pin
    float rate = 0.0f;      // or a sample rate
    int32_t block = 0;      // or a block size
};

// The values a change takes a pin to: its edge values and one other at random (a list: its
// first and last value and one of the rest).
std::vector<double> NewValues(const sehost::PinDescription& d, CheckContext& ctx) {
    if (d.datatype == DT_ENUM) {
        if (d.list.empty()) return {};
        std::vector<double> v = {double(d.list.front().value), double(d.list.back().value),
                                 double(d.list[ctx.Random(0, uint32_t(d.list.size() - 1))].value)};
        return v;
    }
    if (d.datatype == DT_BOOL) return {0.0, 1.0};
    // (Held as a float on its way: 2147483520 is the largest int32 a float holds.)
    if (d.datatype == DT_INT) return {0.0, -1.0, 2147483520.0, double(int32_t(ctx.Random(0, 200)) - 100)};
    return {0.0, -1.0, double(FLT_MAX), double(NAN), double(int32_t(ctx.Random(0, 2000)) - 1000) / 10.0};
}

std::vector<Change> Changes(const std::vector<sehost::PinDescription>& pins, CheckContext& ctx) {
    std::vector<Change> changes;
    for (const sehost::PinDescription& d : pins) {
        if (d.pin_index < 0 || d.direction != DR_IN) continue;
        const bool list = d.datatype == DT_ENUM;
        if (!list && d.datatype != DT_BOOL && d.datatype != DT_FLOAT && d.datatype != DT_INT) continue;
        for (double v : NewValues(d, ctx)) {
            Change c;
            char value[40];
            snprintf(value, sizeof value, "%.9g", v);
            c.what = QuoteName(d.name) + " (pin " + std::to_string(d.pin_index) + ") set to " + value;
            c.action = Action{list ? Action::List : Action::Setting, 0, d.pin_index};
            c.action.list = int16_t(v);
            c.action.value = float(v);
            changes.push_back(c);
        }
    }
    const float rates[] = {22050.0f, 48000.0f, 96000.0f};
    Change rate;
    rate.rate = rates[ctx.Random(0, 2)];
    rate.what = "the sample rate set to " + std::to_string(int(rate.rate));
    changes.push_back(rate);
    Change block;
    block.block = kOddBlocks[ctx.Random(0, 5)];
    block.what = "the block size set to " + std::to_string(block.block);
    changes.push_back(block);
    return changes;
}

}  // namespace

void CheckSettings(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    const std::vector<Change> changes = Changes(pins, ctx);
    for (const Change& c : changes) {
        Stimulus held = WithSettingsHeld(MakeStimulus(pins, ctx.rng, 8192));
        // MIDI from clock 1: a message at clock 0 would reach the changed object before its
        // change, which the host makes after MD_OPEN.
        for (Action& a : held.actions)
            if (a.kind == Action::Midi && a.clock == 0) a.clock = 1;
        // Opened with the stimulus's settings, then changed; and a fresh object opened with
        // the new setting. Sleep ignored: the samples alone are compared.
        Stimulus changed = held, opened = held;
        RenderSetup before, fresh;
        before.block_size = fresh.block_size = 1024;
        before.honour_sleep = fresh.honour_sleep = false;
        if (c.rate > 0.0f) {
            before.rate_after_open = c.rate;
            fresh.sample_rate = c.rate;
        } else if (c.block > 0) {
            before.block_after_open = c.block;
            fresh.block_size = c.block;
        } else {
            changed.after_open.push_back(c.action);
            opened.actions.erase(std::remove_if(opened.actions.begin(), opened.actions.end(),
                                                [&](const Action& a) { return a.pin == c.action.pin; }),
                                 opened.actions.end());
            opened.actions.insert(opened.actions.begin(), c.action);
        }
        const Rendering after = Rendered(ctx, changed, before);
        const Rendering want = Rendered(ctx, opened, fresh);
        const std::string diff = FirstDifference(want, after);
        Expect(diff.empty(),
               "an object with " + c.what + " after MD_OPEN gives what a fresh object opened with it gives",
               diff + " (the fresh object first)");
    }
    ctx.note = std::to_string(changes.size()) + " settings changed after MD_OPEN";
}

}  // namespace modhost

// validate/checks/status.cpp - process.status_truth: an output's announced stream status tells the
// truth. A host trusts ST_STATIC (and ST_ONCE past its clock) to stop reading the output and
// to let what follows sleep, so an output that changes while it says it holds feeds the rest
// of the patch a stale value; and ST_STATIC at the clock of a change says the value held
// before goes on, where ST_ONCE says a new one begins. An output never announced counts as
// ST_STREAMING: nothing is assumed of it, and a warning says that nothing after it can sleep.
#include <stdio.h>

#include <algorithm>

#include "validate/checks.h"
#include "validate/common.h"
#include "validate/checks/status.h"
#include "core/core.h"
#include "validate/stimulus.h"

namespace modhost {

namespace {

const char* StatusName(int32_t status) {
    return status == ST_STATIC ? "ST_STATIC" : status == ST_ONCE ? "ST_ONCE" : "ST_STREAMING";
}

// "Out (pin 1)", "\"Main Vol.\" (pin 8)" for the failure text.
std::string PinText(const std::vector<sehost::PinDescription>& pins, int32_t pin) {
    for (const sehost::PinDescription& d : pins)
        if (d.pin_index == pin) return QuoteName(d.name) + " (pin " + std::to_string(pin) + ")";
    return "pin " + std::to_string(pin);
}

}  // namespace

std::string FirstUntruth(std::vector<sehost::StatusNotice> notices, const std::vector<float>& samples) {
    std::stable_sort(notices.begin(), notices.end(),
                     [](const sehost::StatusNotice& a, const sehost::StatusNotice& b) {
                         return a.clock < b.clock;
                     });
    for (size_t i = 0; i < notices.size(); ++i) {
        const sehost::StatusNotice& n = notices[i];
        if (n.status != ST_STATIC && n.status != ST_ONCE) continue;
        const bool in_force = i + 1 == notices.size() || notices[i + 1].clock != n.clock;
        if (n.status == ST_STATIC && in_force && n.clock > 0 && n.clock < samples.size() &&
            !SameSample(samples[n.clock - 1], samples[n.clock])) {
            char text[240];
            snprintf(text, sizeof text,
                     "changes from %.9g to %.9g at clock %u, where it announced ST_STATIC (a "
                     "value that has just changed is ST_ONCE)",
                     double(samples[n.clock - 1]), double(samples[n.clock]), unsigned(n.clock));
            return text;
        }
        const size_t from = n.clock, to = i + 1 < notices.size()
                                              ? std::min<size_t>(notices[i + 1].clock, samples.size())
                                              : samples.size();
        for (size_t t = from + 1; t < to; ++t) {
            if (SameSample(samples[t - 1], samples[t])) continue;
            char text[200];
            snprintf(text, sizeof text,
                     "changes from %.9g to %.9g at clock %zu, while its status is %s (announced "
                     "for clock %u on)",
                     double(samples[t - 1]), double(samples[t]), t, StatusName(n.status),
                     unsigned(n.clock));
            return text;
        }
    }
    return "";
}

void CheckStatusTruth(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    size_t announced = 0;
    std::vector<int32_t> silent;  // outputs without a status in any render so far
    for (int round = 0; round < ctx.level; ++round) {
        // Sleep ignored: every sample is produced by the plug-in, none held by the host.
        RenderSetup setup;
        setup.block_size = RandomBlock(ctx);
        setup.honour_sleep = false;
        const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        ctx.Step("render, " + SetupText(setup));
        std::string error;
        auto render = Render::Start(ctx.library, s, setup, &error);
        Expect(render != nullptr, "an object to render with", error);
        render->Advance(s.length);
        const Rendering r = render->Finish();
        const std::vector<sehost::StatusNotice>& all = render->Object().StatusOut();
        announced += all.size();
        if (round == 0) silent = r.output_pins;
        for (size_t k = 0; k < r.output_pins.size(); ++k) {
            std::vector<sehost::StatusNotice> notices;
            for (const sehost::StatusNotice& n : all)
                if (n.pin == r.output_pins[k]) notices.push_back(n);
            if (!notices.empty())
                silent.erase(std::remove(silent.begin(), silent.end(), r.output_pins[k]), silent.end());
            const std::string untruth = FirstUntruth(notices, r.outputs[k]);
            Expect(untruth.empty(),
                   "every output holds its value while the status it announced says so "
                   "(ST_STATIC, or ST_ONCE past its clock) (" + SetupText(setup) + ")",
                   "output " + PinText(pins, r.output_pins[k]) + " " + untruth);
        }
    }
    for (int32_t pin : silent)
        ctx.Warn("output " + PinText(pins, pin) +
                 " never announces a stream status: the host takes it as streaming, so nothing "
                 "that reads it can sleep (TransmitStatus tells the host)");
    ctx.note = std::to_string(announced) + " status notices in " + std::to_string(ctx.level) +
               " renders";
}

}  // namespace modhost

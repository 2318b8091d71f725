// bench/search.cpp - the busiest settings of a module: the list and value pins set, one pin at a
// time, to the value that makes the module work hardest.
//
// The rule: every stream input streams full-scale noise and every MIDI input gets a message per
// block (the awake state). The list and value pins are taken in pin order; each is tried at each
// of its values (a list's values, a bool's two, a float's or an integer's default, 0, 1, 10 and
// 100), with the pins before it at the values they kept and the pins after it at their defaults,
// in a fresh object each time: kProbeBlocks measured blocks after the warm-up (as many as --calls
// where that is fewer, but at least kMinProbeBlocks: a few cold blocks tell nothing). The value
// whose blocks cost most on average (the slowest 1 % left out, so that an interrupt does not
// choose) is kept, the default (tried first) unless another costs more than 10 % more, and more
// than the clock's tick or an empty span between two readings of it (below that, placement and
// noise decide). One pin at a time finds the busiest value of each pin where the pins do not
// depend on each other, in as many runs as there are values rather than their product
// (chanmap's sixteen lists of seventeen values give 272 runs, not 17^16).
#include <stdio.h>

#include <algorithm>

#include "bench/measure.h"

namespace modhost {
namespace bench {

std::string SettingText(const Setting& s, size_t value) {
    char number[32];
    snprintf(number, sizeof number, "%.9g", s.values[value]);
    if (s.labels.empty()) return QuoteName(s.name) + " = " + number;
    return QuoteName(s.name) + " = " + QuoteName(s.labels[value]) + " (" + number + ")";
}

namespace {

// A value replaces the one kept only where its blocks cost clearly more (10 %, and more than the
// clock can tell apart): what costs the same within the machine's noise is measured at its default.
constexpr double kClearlyMore = 0.10;

Json SettingJson(const Setting& s, size_t value) {
    Json j = {{"pin", s.pin}, {"name", s.name}, {"value", s.values[value]}, {"default", value == 0},
              {"text", SettingText(s, value)}};
    if (s.datatype != DT_FLOAT) j["value"] = int64_t(s.values[value]);  // a list's, an integer's, a bool's
    if (!s.labels.empty()) j["label"] = s.labels[value];
    return j;
}

}  // namespace

Json FindBusiest(const sehost::Library& library, const Options& o, double floor_us, Feed* feed) {
    Json tried = Json::array();
    const uint64_t probe = std::max(kMinProbeBlocks, std::min(o.blocks, kProbeBlocks));
    for (Setting& s : feed->settings) {
        if (s.values.size() < 2) continue;
        double most = -1;
        size_t busiest = 0;
        for (size_t i = 0; i < s.values.size(); ++i) {
            s.chosen = i;
            Step("the search for the busiest settings: " + SettingText(s, i));
            const double cost = TrimmedMeanUs(RunObject(library, o, *feed, State::kAwake, o.warmup, probe).blocks);
            Json t = SettingJson(s, i);
            t["block_us"] = cost;
            tried.push_back(t);
            if (cost > most + std::max(most * kClearlyMore, floor_us)) most = cost, busiest = i;
        }
        s.chosen = busiest;
    }
    Json chosen = Json::array();
    for (const Setting& s : feed->settings) chosen.push_back(SettingJson(s, s.chosen));
    return {{"settings", chosen}, {"tried", tried}, {"probe_blocks", probe}};
}

}  // namespace bench
}  // namespace modhost

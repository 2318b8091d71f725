// bench/report.cpp - modhost bench's text: a heading, the busiest settings, and a small table per
// state (awake, asleep) of the figures in µs and as a share of the real-time budget.
#include <stdio.h>

#include "bench/measure.h"

namespace modhost {
namespace bench {

namespace {

const char* const kFigures[] = {"min", "median", "p99", "max", "mean"};
constexpr size_t kShownSettings = 4;  // a module with more: only those not at their defaults

// A share of the budget in per cent, to four places.
std::string Percent(double share) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.4f %%", share * 100);
    return buf;
}

// `text` padded with spaces to `width` characters on the terminal (µ is two bytes, one character).
std::string Pad(std::string text, size_t width) {
    size_t shown = 0;
    for (unsigned char c : text) shown += (c & 0xC0) != 0x80;
    if (shown < width) text.append(width - shown, ' ');
    return text;
}

// Two rows of a kind of call: its figures in µs, and as a share of the budget.
void PrintRows(const char* what, const Json& f) {
    const std::string calls = std::to_string(f["calls"].get<uint64_t>());
    if (f["us"].is_null()) {
        printf("  %s %9s  none\n", Pad(what, 18).c_str(), calls.c_str());
        return;
    }
    printf("  %s %9s", Pad(std::string(what) + ", µs", 18).c_str(), calls.c_str());
    for (const char* k : kFigures) printf("  %10.3f", f["us"][k].get<double>());
    printf("\n  %-18s %9s", "  share of budget", "");
    for (const char* k : kFigures) printf("  %10s", Percent(f["share"][k].get<double>()).c_str());
    printf("\n");
    if (f.contains("kept")) printf("  %-18s (the figures are of the first %s calls)\n", "", f["kept"].dump().c_str());
}

// The busiest settings: each of a few; of more, those not at their defaults.
std::string BusiestText(const Json& settings) {
    if (settings.empty()) return "no list or value pins";
    std::string text;
    size_t defaults = 0;
    for (const Json& s : settings) {
        const bool shown = settings.size() <= kShownSettings || !s["default"].get<bool>();
        defaults += !shown;
        if (shown) text += (text.empty() ? "" : ", ") + s["text"].get<std::string>();
    }
    if (defaults == settings.size()) return "every list and value pin at its default (" + std::to_string(defaults) + ")";
    if (defaults) text += "; the other " + std::to_string(defaults) + " list and value pins at their defaults";
    return text;
}

// One line of a state for -q.
void PrintQuiet(const char* state, const Json& s) {
    const Json& p = s["process"];
    printf("%s: %s process calls in %s blocks", state, p["calls"].dump().c_str(), s["blocks"].dump().c_str());
    if (!p["us"].is_null())
        printf("; median %.3f µs (%s of the budget), 99th %% %.3f µs, max %.3f µs", p["us"]["median"].get<double>(),
               Percent(p["share"]["median"].get<double>()).c_str(), p["us"]["p99"].get<double>(),
               p["us"]["max"].get<double>());
    printf("\n");
}

void PrintState(const char* state, const char* fed, const Json& s) {
    printf("\n%s: %s\n", state, fed);
    printf("  %-18s %9s  %10s  %10s  %10s  %10s  %10s\n", "", "calls", "min", "median", "99th %", "max", "mean");
    PrintRows("process call", s["process"]);
    if (s["events"]["calls"].get<uint64_t>() > 0) PrintRows("event delivery", s["events"]);
    PrintRows("each block", s["block"]);
    const uint64_t blocks = s["blocks"];
    if (s["last_called_block"].is_null()) printf("  no call in the %llu measured blocks\n", (unsigned long long)blocks);
    else if (s["last_called_block"].get<uint64_t>() + 1 < blocks)
        printf("  the last call in measured block %s of %llu; asleep from then on\n", s["last_called_block"].dump().c_str(),
               (unsigned long long)blocks);
}

}  // namespace

void PrintReport(const Json& doc) {
    if (Quiet()) {
        PrintQuiet("awake", doc["awake"]);
        PrintQuiet("asleep", doc["asleep"]);
        return;
    }
    const Json& clock = doc["clock"];
    printf("modhost bench %s (%s): %s Hz, blocks of %s, a budget of %.3f µs a block\n",
           Printable(doc["plugin"].get<std::string>()).c_str(), Printable(doc["name"].get<std::string>()).c_str(),
           doc["rate"].dump().c_str(), doc["block"].dump().c_str(), doc["budget_us"].get<double>());
    printf("%s measured blocks per state after %s of warm-up; clock %s, a tick %.3f µs, an empty span %.3f µs\n",
           doc["blocks"].dump().c_str(), doc["warmup"].dump().c_str(), clock["name"].get<std::string>().c_str(),
           clock["tick_us"].get<double>(), clock["empty_span_us"].get<double>());
    const Json& busiest = doc["busiest"];
    if (Verbose())
        for (const Json& t : busiest["tried"])
            printf("  tried %s: %.3f µs a block\n", Printable(t["text"].get<std::string>()).c_str(), t["block_us"].get<double>());
    printf("busiest: %s\n", Printable(BusiestText(busiest["settings"])).c_str());
    PrintState("awake", "every stream input full-scale noise, every MIDI input a message a block", doc["awake"]);
    PrintState("asleep", "every input settled after the warm-up (stream inputs at their defaults, no more MIDI)",
               doc["asleep"]);
}

}  // namespace bench
}  // namespace modhost

// render/patch_report.cpp - the report of a patch's render for a person: every module's
// breaches and output warnings on stderr, its name; then the summary, module by module in the
// order they ran: what slept how long, each module's share of the time, its edges as a
// render's summary shows them, and its connections with their levels.
#include <math.h>
#include <stdio.h>

#include "render/patch.h"

namespace modhost {
namespace render {

using Json = nlohmann::json;

namespace {

// Prints a finished patch report, first the warnings on stderr and then the summary on stdout.
// PrintPatchReport goes through the modules twice, so that all warnings come before the first
// summary line, and PrintModule writes one module's part in the second pass. Nothing is measured
// here: the figures come from the report, and only percentages, decibels, totals and the speed are
// worked out from them.
std::string Text(const Json& j, const char* key) { return j.value(key, std::string()); }

// A level of 0.5 prints as "0.5000 (-6.0 dBFS)". Zero has its own text because its logarithm is
// not finite.
std::string Level(double v) {
    char text[48];
    if (v > 0) snprintf(text, sizeof text, "%.4f (%.1f dBFS)", v, 20 * log10(v));
    else snprintf(text, sizeof text, "0 (-inf dBFS)");
    return text;
}

void PrintModule(const Json& m, double length) {
    const double slept = m["slept"].value("seconds", 0.0);
    // The breach count adds those listed to those dropped from the list. Sleeping 1.5 s of 6 s
    // prints 25.0 %, and a render of no length prints 0 instead of dividing by zero.
    printf("  module %s (%s): slept %.3f s (%.1f %%), its calls %.1f %% of the time, %zu breaches\n",
           Quote(Text(m, "name")).c_str(), Text(m, "library").c_str(), slept, length > 0 ? 100 * slept / length : 0.0, 100 * m.value("share", 0.0),
           m["breaches"].size() + m.value("breaches_dropped", size_t(0)));
    for (const Json& c : m["connected_inputs"])
        printf("  in       %-16s <- %s %s\n", QuoteName(Text(c, "pin")).c_str(), Quote(Text(c, "from")).c_str(),
               QuoteName(Text(c, "output")).c_str());
    PrintPins(m);
    for (const Json& out : m["connected_outputs"]) {
        std::string to;
        // One output can feed several inputs, so all its targets are gathered into one line,
        // parted by commas.
        for (const Json& c : m["connections_out"])
            if (c["pin"] == out["pin"]) to += (to.empty() ? "" : ", ") + Quote(Text(c, "to")) + " " + QuoteName(Text(c, "input"));
        if (Text(out, "type") == "midi")
            printf("  midi-out %-16s -> %s: %u messages\n", QuoteName(Text(out, "pin")).c_str(), to.c_str(),
                   out["messages"].get<unsigned>());
        else
            printf("  out      %-16s -> %s: peak %s, RMS %s%s\n", QuoteName(Text(out, "pin")).c_str(), to.c_str(),
                   Level(out["peak"]).c_str(), Level(out["rms"]).c_str(), out.value("silent", false) ? ", silent" : "");
    }
}

}  // namespace

void PrintPatchReport(const Json& r) {
    for (const Json& m : r["modules"]) {
        for (const Json& b : m["breaches"])
            fprintf(stderr, "modhost: warning: %s: clock %llu: %s: %s\n", Quote(Text(m, "name")).c_str(),
                    b["clock"].get<unsigned long long>(), Text(b, "rule").c_str(), Text(b, "detail").c_str());
        if (m.value("breaches_dropped", 0) > 0)
            fprintf(stderr, "modhost: warning: %s: %llu more breaches not listed\n", Quote(Text(m, "name")).c_str(),
                    m["breaches_dropped"].get<unsigned long long>());
        // The breaches were just printed with the module's name, so PrintWarnings gets a copy
        // without them and does not repeat them.
        Json outputs = m;
        outputs["breaches"] = Json::array();
        outputs["breaches_dropped"] = 0;
        PrintWarnings(outputs);
    }
    const double took = r.value("took", 0.0), seconds = r["length"].value("seconds", 0.0);
    // Speed is rendered time over time taken: 10 s in 0.5 s prints 20x. A time of zero prints 0x.
    printf("patch: %s, %.3f s at %u Hz (%llu samples, blocks of %u) in %.3f s (%.0fx real time), the modules' calls "
           "%.1f %% of it\n",
           Text(r, "patch").c_str(), seconds, r["rate"].get<unsigned>(), r["length"]["clock"].get<unsigned long long>(),
           r["block"].get<unsigned>(), took, took > 0 ? seconds / took : 0.0, 100 * r.value("modules_share", 0.0));
    for (const Json& m : r["modules"]) PrintModule(m, seconds);
    // The plot is null when no picture was drawn, and then there is no line for it.
    if (r["plot"].is_string()) printf("  plot -> %s\n", Text(r, "plot").c_str());
}

}  // namespace render
}  // namespace modhost

// bench/command.cpp - modhost bench: the options, the child that measures, and what the command
// makes of how it ended.
//
// The plug-in runs in a child process of modhost (core/child.h), as for render: a plug-in that
// crashes, aborts or ends its process ends the child, and the command reports it with status 6.
#include <math.h>
#include <stdio.h>

#include <new>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "bench/measure.h"

namespace modhost {

namespace {

using bench::Json;
using bench::Options;

// The child: the whole measurement, reported once the library is unloaded, so that a crash at
// unload is a crash too.
[[noreturn]] void MeasureInChild(const Options& o) {
    PrepareChildDyingOfFaults();
    int status = kExitOk;
    std::unique_ptr<sehost::Library> library = LoadPlugin(o.plugin, &status);
    if (!library) EndChild(status);
    Json doc;
    try {
        doc = bench::Measure(*library, o);
    } catch (const std::bad_alloc&) {
        Report({{"error", {{"status", kExitOutputFailed}, {"message", "out of memory in modhost itself, not in the plug-in"}}}});
        EndChild(kExitOutputFailed);
    } catch (const std::runtime_error& e) {
        Report({{"error", {{"status", kExitPluginFailed}, {"message", e.what()}}}});
        EndChild(kExitPluginFailed);
    }
    Step("unload the plug-in");
    library.reset();
    Report({{"bench", doc}});
    EndChild(kExitOk);
}

int Bench(const Options& o) {
    const ChildEnd end = RunSelf({"bench", o.plugin, "--rate", std::to_string(o.rate), "--block", std::to_string(o.block),
                                  "--calls", std::to_string(o.blocks), "--warmup", std::to_string(o.warmup), "--child"},
                                 kMaxTimeoutSeconds);
    if (Verbose())  // what the plug-in wrote while it was measured
        for (const std::string& line : end.noise) fprintf(stderr, "%s\n", Printable(line).c_str());
    for (const Json& r : end.reports)
        if (r.contains("error") && r["error"].is_object()) {
            const Json& e = r["error"];
            const int status = e.value("status", int(kExitPluginFailed));
            return Fail(status, Printable(e.value("message", std::string("the plug-in refused to work"))));
        }
    if (end.kind == ChildEnd::Exited && end.code >= kExitNoFile && end.code <= kExitBadInput) {  // not loaded: its line
        for (const std::string& line : end.noise) fprintf(stderr, "%s\n", Printable(line).c_str());
        return int(end.code);
    }
    if (end.kind == ChildEnd::Exited && end.code == kExitOk)
        for (const Json& r : end.reports)
            if (r.contains("bench") && r["bench"].is_object()) {
                try {
                    if (o.json) printf("%s\n", r["bench"].dump(2, ' ', false, Json::error_handler_t::replace).c_str());
                    else bench::PrintReport(r["bench"]);
                } catch (const Json::exception&) {
                    return Fail(kExitPluginFailed, "the plug-in's process gave a malformed answer");
                }
                return kExitOk;
            }
    const std::string step = LastStep(end);
    return Fail(kExitPluginFailed, "the plug-in's process did not finish the measurement: " +
                                       DescribeFailedEnd(end, kMaxTimeoutSeconds) +
                                       (step.empty() ? "" : ", in step: " + Printable(step)));
}

}  // namespace

void AddBenchCommand(CLI::App& app, int* status) {
    auto o = std::make_shared<Options>();
    auto seconds = std::make_shared<double>(0.0);
    auto child = std::make_shared<bool>(false);
    auto* cmd = app.add_subcommand("bench", "measure a plug-in's cost per process call against the real-time budget");
    cmd->add_option("PLUGIN", o->plugin, "the plug-in library (.so on Linux, .dll on Windows)")->required();
    cmd->add_option("--rate", o->rate, "sample rate (default 48000)")->check(CLI::Range(1u, kMaxRate));
    cmd->add_option("--block", o->block, "block size in samples, the longest process call (default 1024)")
        ->check(CLI::Range(1u, 1u << 20));
    auto* calls = cmd->add_option("--calls", o->blocks, "measured blocks per state (default 10000)")
                      ->check(CLI::Range(uint64_t(1), bench::kMaxBlocks));
    cmd->add_option("--seconds", *seconds, "seconds of audio per state, in place of --calls")
        ->check(CLI::PositiveNumber)
        ->excludes(calls);
    cmd->add_option("--warmup", o->warmup, "blocks run before the measured ones (default 100)")
        ->check(CLI::Range(uint64_t(0), bench::kMaxBlocks));
    cmd->add_flag("--json", o->json, "print one JSON object instead of the tables");
    AddVerbosityFlags(cmd);  // -q: a line per state; -v: also each setting tried, and what the plug-in wrote
    cmd->add_flag("--child", *child, "(internal) measure in this process")->group("");
    cmd->callback([o, seconds, child, status] {
        if (*child) MeasureInChild(*o);
        if (*seconds > 0) {
            const double blocks = ceil(*seconds * double(o->rate) / double(o->block));
            if (!(blocks <= double(bench::kMaxBlocks))) {
                char text[160];
                snprintf(text, sizeof text, "--seconds %g is more than %llu blocks at this rate and block size", *seconds,
                         (unsigned long long)bench::kMaxBlocks);
                *status = Fail(kExitUsage, text);
                return;
            }
            o->blocks = uint64_t(blocks);
        }
        *status = Bench(*o);
    });
}

}  // namespace modhost

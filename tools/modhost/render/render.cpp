// render/render.cpp - modhost render: runs a plug-in over audio and MIDI files through the
// stand-in host, exactly as the host would drive it, and writes what its output pins produce.
// This file is the command's frame: the children it starts and what it makes of their ends; the
// steps are in steps.h.
//
// A file input streams from its first sample and, after its last, becomes the constant 0.0
// (an ST_ONCE status at the clock after its last sample). --set values are constants that
// reach the module as status events at their clock; a ramp streams (ST_STREAMING) from its
// start and settles (ST_ONCE) on its end value at its end. MIDI files arrive event by event at
// the sample clock of their tick; what the module sends is written at the clock it gave.
//
// The plug-in runs in a child process of modhost (core/child.h), so that however it ends, the
// command sees it: the parent makes the outputs' temporary files (where an output option does
// not name its file plainly, a first child splits the options at the plug-in's pins); the child
// checks the options against the plug-in and the inputs, renders into those files and reports
// what it did; only then does the parent give the files their names, and it prints the report.
#include <stdio.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "render/compare.h"
#include "render/patch.h"
#include "render/progress.h"
#include "render/render.h"
#include "render/steps.h"

namespace modhost {
namespace render {

using Json = nlohmann::json;

namespace {

constexpr double kNoTimeout = 86400;  // seconds: a render is not timed, but a day ends it

[[noreturn]] void ChildFailed(const Error& e) {
    Report({{"error", {{"status", e.status}, {"message", e.message}}}});
    EndChild(e.status);
}

// modhost's own memory ran out (its picture, its copies of the inputs): that is not the
// plug-in's failure, and the answer says so. What the step held is freed by then.
[[noreturn]] void OutOfMemory(const std::exception& e) {
    ChildFailed(Error{kExitOutputFailed, std::string("out of memory in modhost itself (") + e.what() +
                                             "), not in the plug-in; no output written"});
}



// This command line again, with `extra` (the hidden options of a child) after "render".
std::vector<std::string> ChildArguments(const std::vector<std::string>& extra) {
    std::vector<std::string> all(Arguments().begin() + (Arguments().empty() ? 0 : 1), Arguments().end());
    auto at = std::find(all.begin(), all.end(), "render");
    all.insert(at == all.end() ? all.end() : at + 1, extra.begin(), extra.end());
    return all;
}

// A child's answer under `key`; its error, or how it ended without one, as an Error.
Json Answer(const ChildEnd& end, const char* key) {
    for (const auto& r : end.reports) {
        if (!r.contains("error") || !r["error"].is_object()) continue;
        const Json& e = r["error"];
        const int status = e.contains("status") && e["status"].is_number_integer() ? e["status"].get<int>() : kExitPluginFailed;
        std::string message = e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : "";
        // Loading failed: the child printed its own line.
        for (const std::string& line : end.noise)
            if (message.empty() && line.rfind("modhost: ", 0) == 0) message = line.substr(9);
        Throw(status, message.empty() ? "the plug-in could not be loaded" : message);
    }
    if (end.kind == ChildEnd::Exited && end.code == kExitOk)
        for (const auto& r : end.reports)
            if (r.contains(key) && r[key].is_object()) return r[key];
    Throw(kExitPluginFailed,
          "the plug-in's process did not finish the render: " + DescribeFailedEnd(end, kNoTimeout) + "; no output written");
}

// The outputs the plan names, each one that the options name too.
std::vector<std::string> PlannedOutputs(const Args& args, const Json& plan) {
    std::vector<std::string> targets;
    if (plan.contains("outputs") && plan["outputs"].is_array())
        for (const auto& t : plan["outputs"])
            if (t.is_string()) targets.push_back(t);
    for (const std::string& t : targets) {
        bool named = t == args.plot;
        for (const auto* list : {&args.outs, &args.midi_outs})
            for (const std::string& arg : *list)
                named = named || (arg.size() > t.size() && arg.compare(arg.size() - t.size(), t.size(), t) == 0 &&
                                  arg[arg.size() - t.size() - 1] == '=');
        if (!named) Throw(kExitPluginFailed, "the plug-in's process named an output the options do not: " + Quote(t));
    }
    return targets;
}

// The output files, in OutputNames' order. Where every output option holds one '=' (PIN=FILE),
// its file is what follows it, and no child need tell; otherwise the first child splits the
// options at the plug-in's pin names.
std::vector<std::string> OutputTargets(const Args& args) {
    if (IsPatchFile(args.plugin)) {
        PatchFile file;
        ReadPatchFile(args, &file);
        return PatchOutputNames(args, file);
    }
    std::vector<std::string> targets;
    bool plain = true;
    for (const auto* list : {&args.outs, &args.midi_outs})
        for (const std::string& arg : *list) {
            const size_t eq = arg.find('=');
            plain = plain && eq != std::string::npos && eq + 1 < arg.size() && arg.find('=', eq + 1) == std::string::npos;
            if (plain) targets.push_back(arg.substr(eq + 1));
        }
    if (!args.plot.empty()) targets.push_back(args.plot);
    if (plain) return targets;
    if (args.debug) {
        Plan plan;
        MakePlan(args, &plan);
        return PlannedOutputs(args, Json{{"outputs", OutputNames(args, plan)}});
    }
    return PlannedOutputs(args, Answer(RunSelf(ChildArguments({"--child-plan"}), kNoTimeout), "plan"));
}

}  // namespace

// A child's work: a failure, or modhost's own lack of memory, ends the child with its report.
template <typename Work>
void InChild(const Work& work) {
    try {
        work();
    } catch (const Error& e) {
        ChildFailed(e);
    } catch (const std::bad_alloc& e) {
        OutOfMemory(e);
    } catch (const std::length_error& e) {
        OutOfMemory(e);
    }
}

// The first child: the plan, and the files it will write.
[[noreturn]] void PlanInChild(const Args& args) {
    PrepareChildDyingOfFaults();
    InChild([&] {
        Plan plan;
        MakePlan(args, &plan);
        Report({{"plan", {{"outputs", OutputNames(args, plan)}}}});
    });
    EndChild(kExitOk);
}

// The second child: the render, into the parent's temporary files; its report once the
// object is closed and the library unloaded.
// The render into args.child_temps, and what it did; in the second child, or with --debug here.
Json RenderHere(const Args& args) {
    if (IsPatchFile(args.plugin)) return RenderPatch(args);
    Plan plan;
    MakePlan(args, &plan);
    Run run(args, plan);
    if (args.child_progress) run.terminal = Progress::OpenTerminal();
    OpenOutputs(args, plan, &run);
    RunPlan(args, &plan, &run);
    WriteFiles(args, plan, &run);
    Json result = Result(args, plan, run);
    if (!args.expect.empty()) result["compare"] = Compare(args, plan, TakeOf(plan, run));
    return result;
}

[[noreturn]] void RenderInChild(const Args& args) {
    PrepareChildDyingOfFaults();
    Json result;
    InChild([&] { result = RenderHere(args); });
    Report({{"result", result}});
    EndChild(kExitOk);
}

int Render(const Args& args) {
    InstallCleanupOnSignal();
    if (args.debug) {
        const std::vector<std::string> words(Arguments().begin() + (Arguments().empty() ? 0 : 1), Arguments().end());
        fprintf(stderr, "modhost: debug: %s\n", Printable(DebuggerLine(words, kDefaultStop)).c_str());
        fflush(stderr);
    }
    const std::vector<std::string> targets = OutputTargets(args);
    std::vector<std::unique_ptr<OutputFile>> files;
    std::vector<std::string> temps{"--child-render"};
    if (!args.quiet && !args.json && Progress::StderrIsTerminal()) temps.push_back("--child-progress");
    std::string message;
    for (const std::string& t : targets) {
        // A FIFO or a device named as an output would be replaced by a regular file.
        std::string what;
        if (NotARegularFile(t, &what) && what != "a folder")
            Throw(kExitUsage, "cannot write " + t + ": it is " + what + ", and render writes only regular files");
        files.push_back(std::make_unique<OutputFile>());
        if (!files.back()->Create(t, &message)) Throw(kExitOutputFailed, message);
        temps.push_back("--child-temp=" + files.back()->Temporary());  // one word: a name may begin with "-"
    }
    ChildEnd end;
    Json result;
    if (args.debug) {  // here: a crash ends modhost, in the debugger's hands
        Args here = args;
        for (const auto& file : files) here.child_temps.push_back(file->Temporary());
        result = RenderHere(here);
    } else {
        end = RunSelf(ChildArguments(temps), kNoTimeout);
        result = Answer(end, "result");
    }
    std::vector<std::string> made;
    for (const auto& file : files) made.push_back(file->Temporary());
    if (IsPatchFile(args.plugin)) CheckPatchAnswer(args, result, made);
    else CheckAnswer(args, result, targets, made);
    for (auto& file : files)
        if (!file->Commit(true, &message)) Throw(kExitOutputFailed, message);
    if (!args.quiet)
        for (const std::string& line : end.noise) fprintf(stderr, "%s\n", Printable(line).c_str());  // the plug-in's own
    // Held to a reference: a mismatch is a failure (status 1), a reference written is not.
    const int status = result.contains("compare") && !result["compare"].value("matches", false) ? kExitChecksFailed : kExitOk;
    if (args.json) {
        printf("%s\n", result.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
        return status;
    }
    if (IsPatchFile(args.plugin)) {
        if (!args.quiet) PrintPatchReport(result);
        return kExitOk;
    }
    if (!args.quiet) {
        PrintWarnings(result);
        PrintSummary(result);
    }
    if (result.contains("compare")) PrintComparison(result["compare"]);
    return status;
}

}  // namespace render
}  // namespace modhost

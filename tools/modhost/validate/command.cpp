// validate/command.cpp - modhost validate: runs the named checks (checks.cpp) on a plug-in, each in a
// child process of its own, and reports PASS, FAIL or CRASH for each.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <random>
#include <set>

#include <CLI/CLI.hpp>

#include "validate/checks.h"
#include "validate/policy.h"
#include "validate/reports.h"
#include "validate/validate.h"

namespace modhost {

namespace {

struct Options {
    std::vector<std::string> paths;  // plug-ins and folders of them
    bool json = false;
    bool list = false;
    bool only_failed = false;
    uint32_t seed = 0;
    bool seed_given = false;
    int level = 3;
    std::vector<std::string> only;
    double timeout = 60.0;
    std::string junit_xml, json_results;  // report files, written when the run ends
    std::string waivers_path;
    Waivers waivers;
    bool strict = false;  // a warning fails the check
    bool debug = false;  // run the one --only check here, with no child, for a debugger
    std::string child_check;  // hidden: run this one check here and report it
};

const CheckInfo* FindCheck(const std::string& name) {
    for (const CheckInfo& c : AllChecks())
        if (name == c.name) return &c;
    return nullptr;
}

// A check run here: its verdict as a child reports it, PASS with its note and warnings or FAIL.
template <class Context>
nlohmann::json VerdictOf(void (*run)(Context&), Context& ctx) {
    try {
        run(ctx);
        return {{"verdict", "PASS"}, {"note", ctx.note}, {"warnings", ctx.warnings}};
    } catch (const CheckFailure& f) {
        return {{"verdict", "FAIL"}, {"expected", f.expected}, {"got", f.got}};
    } catch (const std::exception& e) {
        return {{"verdict", "FAIL"}, {"expected", "the check to run"}, {"got", std::string("modhost: ") + e.what()}};
    }
}

// A check of the loaded plug-in, run in this process; its verdict once the plug-in is unloaded.
nlohmann::json VerdictHere(const Options& o, const CheckInfo& check, std::unique_ptr<sehost::Library> library) {
    CheckContext ctx{*library, o.seed, o.level, CheckGenerator(o.seed, check.name), {}, {}};
    nlohmann::json verdict = VerdictOf(check.run, ctx);
    Step("unload the plug-in");
    library.reset();
    return verdict;
}

// In the child: one check, its verdict as a report once the plug-in is unloaded (a crash at
// unload, or any later end but the child's own, leaves no verdict: a CRASH).
[[noreturn]] void RunChildCheck(const Options& o) {
    PrepareChild();
    const CheckInfo* check = FindCheck(o.child_check);
    int status = kExitOk;
    // (The path as the working folder had it before the plug-in could change that folder:
    // library.reload loads a copy of it.)
    auto library = check && check->run && o.paths.size() == 1 ? LoadPlugin(FromStartFolder(o.paths[0]), &status) : nullptr;
    if (!library) {
        Report({{"verdict", "FAIL"}, {"expected", "a plug-in library to check"}, {"got", "none loaded"}});
        EndChild(kExitOk);
    }
    Report(VerdictHere(o, *check, std::move(library)));
    EndChild(kExitOk);
}

// An end as a child's that gave `verdict` and exited well: what a check run here leaves.
ChildEnd EndedHere(const nlohmann::json& verdict) {
    ChildEnd end;
    end.kind = ChildEnd::Exited;
    end.code = kExitOk;
    end.reports.push_back(verdict);
    return end;
}

void PrintList(bool json) {
    if (Quiet() && !json) {  // the names alone, one a line (what a build reads)
        for (const CheckInfo& c : AllChecks()) printf("%s\n", c.name);
        return;
    }
    if (json) {
        nlohmann::json all = nlohmann::json::array();
        for (const CheckInfo& c : AllChecks())
            all.push_back({{"name", c.name}, {"proves", c.proves}, {"rule", c.rule}});
        printf("%s\n", all.dump(2).c_str());
        return;
    }
    for (const CheckInfo& c : AllChecks())
        printf("%s\n    proves: %s\n    rule:   %s\n", c.name, c.proves, c.rule);
}

// Why a plug-in could not be checked, by the exit status its loading gave.
std::string ExitStatusText(int status) {
    switch (status) {
        case kExitNoFile: return "not checked: no such file, or not readable";
        case kExitNotPlugin: return "not checked: not a plug-in library of this platform";
        default: return "not checked: exit status " + std::to_string(status);
    }
}

std::string RerunAll(const Options& o, const std::string& path) {
    return RerunProgram() + " validate " + ShellPath(path) + " --seed " + std::to_string(o.seed) +
           " --level " + std::to_string(o.level);
}

// The words that run check `name` alone in this process, for the debugger.
std::vector<std::string> DebugWords(const Options& o, const std::string& path, const std::string& name) {
    return {"validate", UnixPath(path), "--seed", std::to_string(o.seed), "--level", std::to_string(o.level),
            "--only", name, "--debug"};
}

// The plug-ins named: each file as given, each folder's libraries of this platform by name.
bool ListPlugins(const Options& o, std::vector<std::string>* plugins) {
    for (const std::string& path : o.paths) {
        std::vector<std::string> found;
        std::string error;
        if (!LibrariesIn(path, &found, &error)) {
            plugins->push_back(path);
            continue;
        }
        if (found.empty()) {
            Fail(kExitNoFile, "validate: no plug-in library (" + std::string(kLibrarySuffix) + ") in the folder " + path);
            return false;
        }
        plugins->insert(plugins->end(), found.begin(), found.end());
    }
    return true;
}

// A verdict report in full: PASS with its note and warnings, or FAIL with what was expected and
// what came, every field a text. Anything else is no answer.
bool WellFormedVerdict(const nlohmann::json& rep) {
    auto text = [&](const char* key) { return rep.contains(key) && rep[key].is_string(); };
    const std::string verdict = ReportText(rep, "verdict");
    if (verdict == "FAIL") return rep.size() == 3 && text("expected") && text("got");
    if (verdict != "PASS" || rep.size() != 3 || !text("note") || !rep.contains("warnings") || !rep["warnings"].is_array())
        return false;
    for (const auto& w : rep["warnings"])
        if (!w.is_string()) return false;
    return true;
}

// The verdict from the child's reports: the first FAIL stands, whatever comes after it; a PASS
// counts only when every verdict is a well-formed PASS and the child then ended by its own
// exit with status 0. Anything else (no verdict, a malformed one, a death after a verdict, at
// unload included) is a CRASH: null, with *crash saying how the child ended.
const nlohmann::json* Verdict(const ChildEnd& end, double timeout, std::string* crash) {
    const nlohmann::json* pass = nullptr;
    for (const auto& rep : end.reports) {
        if (!rep.contains("verdict")) continue;
        if (!WellFormedVerdict(rep)) {
            *crash = "a verdict that is not a complete answer";
            return nullptr;
        }
        if (rep["verdict"] == "FAIL") return &rep;
        if (!pass) pass = &rep;
    }
    const bool ended_well = end.kind == ChildEnd::Exited && end.code == kExitOk;
    if (pass && ended_well) return pass;
    char late[96];
    snprintf(late, sizeof late, "did not end within %g s after its verdict (hangs?); stopped", timeout);
    *crash = !pass ? DescribeEnd(end, timeout)
           : end.kind == ChildEnd::Exited   ? "ended with exit status " + std::to_string(end.code) + " after its verdict"
           : end.kind == ChildEnd::TimedOut ? std::string(late)
                                            : DescribeEnd(end, timeout) + " after its verdict";
    return nullptr;
}

// How one check ended: a check of the file alone here, any other in a child of its own (or,
// with --debug, here too, with the plug-in loaded into this process).
ChildEnd RunCheck(const Options& o, const std::string& path, const CheckInfo& c) {
    if (c.examine) {
        FileContext ctx{path, {}, {}};
        return EndedHere(VerdictOf(c.examine, ctx));
    }
    if (o.debug) {
        int status = kExitOk;
        auto library = LoadPlugin(path, &status);
        if (!library) return EndedHere({{"verdict", "FAIL"}, {"expected", "a plug-in library to check"}, {"got", "none loaded"}});
        return EndedHere(VerdictHere(o, c, std::move(library)));
    }
    return RunSelf({"validate", path, "--seed", std::to_string(o.seed), "--level", std::to_string(o.level),
                    "--run-check", c.name},
                   o.timeout);
}

// The result of one check, from the child's reports.
nlohmann::json CheckResult(const Options& o, const std::string& path, const CheckInfo& c) {
    const auto start = std::chrono::steady_clock::now();
    const ChildEnd end = RunCheck(o, path, c);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    nlohmann::json r = {{"name", c.name}, {"seconds", seconds}};
    std::string crash;
    if (const nlohmann::json* rep = Verdict(end, o.timeout, &crash)) {
        const std::string verdict = ReportText(*rep, "verdict");
        r["verdict"] = verdict;
        if (verdict == "FAIL") {
            r["expected"] = ReportText(*rep, "expected");
            r["got"] = ResolvePlaces(ReportText(*rep, "got"));  // the places the child marked
        }
        const std::string note = ReportText(*rep, "note");
        if (!note.empty()) r["note"] = note;
        if (rep->contains("warnings") && !(*rep)["warnings"].empty()) r["warnings"] = (*rep)["warnings"];
    } else {
        r["verdict"] = "CRASH";
        r["crash"] = crash;
        r["step"] = LastStep(end);
        const std::vector<std::string> where = CrashPlace(end);
        if (!where.empty()) r["where"] = where;
        if (!end.noise.empty()) r["output"] = end.noise.back();
    }
    if (Verbose() && !end.noise.empty()) r["wrote"] = end.noise;
    ApplyPolicy(&r, o.waivers, o.strict);
    if (r["verdict"] != "PASS" || Verbose()) r["rerun"] = RerunAll(o, path) + " --only " + c.name;
    // In the debugger, stopped where it crashed (or where the failure places the plug-in's call).
    if (r["verdict"] != "PASS" && !o.debug) {
        const std::string place = r.contains("where") ? r["where"][0].get<std::string>() : r.value("got", "");
        r["debug"] = DebuggerLine(DebugWords(o, path, c.name), StopAt(place));
    }
    return r;
}

void PrintCheck(const nlohmann::json& r) {
    const std::string shown = r["verdict"];
    const std::string name = r["name"];
    const std::string note = r.contains("note") ? "; " + Printable(r["note"].get<std::string>()) : "";
    printf("%-5s %s (%.2f s)%s\n", shown.c_str(), name.c_str(), r["seconds"].get<double>(), note.c_str());
    // A waived check shows what it gave, as any other.
    const std::string verdict = r.value("result", shown);
    if (shown == "WAIVED")
        printf("      waived:   %s (it gave %s%s)\n", Printable(r["waiver"].get<std::string>()).c_str(), verdict.c_str(),
               verdict == "PASS" ? ": the waiver may go" : "");
    if (Verbose()) printf("      proves:   %s\n", FindCheck(name)->proves);
    if (r.contains("warnings"))
        for (const auto& w : r["warnings"]) printf("      warning:  %s\n", Printable(w.get<std::string>()).c_str());
    if (verdict == "FAIL") {
        printf("      expected: %s\n", Printable(r["expected"].get<std::string>()).c_str());
        printf("      got:      %s\n", Printable(r["got"].get<std::string>()).c_str());
    } else if (verdict == "CRASH") {
        const std::string step = r["step"];
        printf("      crashed:  %s\n", Printable(r["crash"].get<std::string>()).c_str());
        printf("      in step:  %s\n", step.empty() ? "(before the first step)" : Printable(step).c_str());
        if (r.contains("where"))
            for (size_t i = 0; i < r["where"].size(); ++i)
                printf("      %s %s\n", i ? "from:    " : "at:      ", Printable(r["where"][i].get<std::string>()).c_str());
        if (r.contains("output") && !r.contains("wrote"))
            printf("      it wrote: %s\n", Printable(r["output"].get<std::string>()).c_str());
    }
    if (r.contains("wrote"))
        for (const auto& line : r["wrote"]) printf("      it wrote: %s\n", Printable(line.get<std::string>()).c_str());
    if (r.contains("rerun")) printf("      rerun:    %s\n", Printable(r["rerun"].get<std::string>()).c_str());
    if (r.contains("debug")) printf("      debug:    %s\n", Printable(r["debug"].get<std::string>()).c_str());
    fflush(stdout);
}

// Validates one plug-in: its result as one JSON object, or its load error's exit status in
// *status (then null).
nlohmann::json ValidateOne(const Options& o, const std::vector<const CheckInfo*>& checks,
                           const std::string& path, int* status) {
    // The plug-in's name, and the load errors, from a child as well (with --debug, the check
    // itself says when the plug-in cannot be loaded).
    const ChildEnd info = o.debug ? ChildEnd() : RunSelf({"info", path, "--child"}, o.timeout);
    std::string name;
    for (const auto& r : info.reports)
        if (r.contains("info")) name = ReportText(r["info"], "name");
    if (name.empty() && info.kind == ChildEnd::Exited && info.code >= kExitNoFile && info.code <= kExitBadInput) {
        for (const auto& line : info.noise) fprintf(stderr, "%s\n", Printable(line).c_str());
        *status = int(info.code);
        return nullptr;
    }
    if (!o.json && !Quiet()) {
        printf("modhost validate %s%s, seed %u, level %d\n", Printable(path).c_str(),
               name.empty() ? "" : (" (" + Printable(name) + ")").c_str(), unsigned(o.seed), o.level);
        fflush(stdout);
    }
    nlohmann::json results = nlohmann::json::array();
    int passed = 0, failed = 0, waived = 0;
    const auto run_start = std::chrono::steady_clock::now();
    for (const CheckInfo* c : checks) {
        nlohmann::json r = CheckResult(o, path, *c);
        const bool pass = r["verdict"] == "PASS";
        ++(pass ? passed : r["verdict"] == "WAIVED" ? waived : failed);
        if (pass && o.only_failed) continue;
        if (!o.json && !(pass && Quiet())) PrintCheck(r);
        results.push_back(std::move(r));
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count();
    if (!o.json && (!Quiet() || failed > 0))
        printf("seed %u, %.2f s; rerun all with: %s\n", unsigned(o.seed), total, Printable(RerunAll(o, path)).c_str());
    return {{"plugin", path},  {"name", name},     {"seed", o.seed},     {"level", o.level},  {"checks", results},
            {"passed", passed}, {"failed", failed}, {"waived", waived}, {"seconds", total}};
}

// The checks to run: those --only names (each once, in the order named), or all of them. False,
// with the error printed, for a name that is no check's.
bool ChosenChecks(const Options& o, std::vector<const CheckInfo*>* checks) {
    for (const std::string& name : o.only) {
        const CheckInfo* c = FindCheck(name);
        if (!c) {
            Fail(kExitUsage, "validate: no check named '" + name + "' (modhost validate --list names them)");
            return false;
        }
        if (std::find(checks->begin(), checks->end(), c) == checks->end()) checks->push_back(c);
    }
    if (o.only.empty())
        for (const CheckInfo& c : AllChecks()) checks->push_back(&c);
    return true;
}

// What the runs on every plug-in add up to.
struct Totals {
    std::vector<nlohmann::json> results;
    std::vector<std::string> verdicts;  // one line per plug-in
    int passed = 0, failed = 0, waived = 0, plugins_passed = 0, plugins_failed = 0;

    void Add(nlohmann::json r, const std::string& path) {
        const int p = r["passed"], f = r["failed"], w = r.value("waived", 0);
        passed += p;
        failed += f;
        waived += w;
        const bool ok = f == 0 && !r.contains("error");
        ++(ok ? plugins_passed : plugins_failed);
        verdicts.push_back(std::string(ok ? "PASS " : "FAIL ") + " " + Printable(path) +
                           (r.contains("error") ? ": " + r["error"].get<std::string>() : ": " + Counts(p, f, w)));
        results.push_back(std::move(r));
    }
    // "N passed, M failed", and ", K waived" where checks were waived.
    static std::string Counts(int p, int f, int w) {
        return std::to_string(p) + " passed, " + std::to_string(f) + " failed" +
               (w ? ", " + std::to_string(w) + " waived" : "");
    }
    nlohmann::json Json() const {
        return {{"passed", passed},
                {"failed", failed},
                {"waived", waived},
                {"plugins_passed", plugins_passed},
                {"plugins_failed", plugins_failed}};
    }
};

// The last lines: with several plug-ins a verdict for each and their count, then the checks'.
void PrintTotals(const Options& o, const Totals& t) {
    const bool several = t.results.size() > 1;
    const std::string summary = Totals::Counts(t.passed, t.failed, t.waived);
    const std::string plugin_summary = "plug-ins: " + std::to_string(t.plugins_passed) + " passed, " +
                                       std::to_string(t.plugins_failed) + " failed";
    if (o.json) {
        const nlohmann::json j = ResultsDocument(t.results, t.Json());
        printf("%s\n", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        if (several) fprintf(stderr, "%s\n", plugin_summary.c_str());
        fprintf(stderr, "%s\n", summary.c_str());
        return;
    }
    if (several) {
        if (!Quiet()) printf("\n");
        for (const std::string& v : t.verdicts)
            if (!Quiet() || v.compare(0, 4, "PASS") != 0) printf("%s\n", v.c_str());
        if (!Quiet()) printf("%s\n", plugin_summary.c_str());
    }
    printf("%s\n", summary.c_str());
}

// The report files that were asked for; false, with the error printed, when one cannot be written.
bool WriteReports(const Options& o, const Totals& t) {
    std::string error;
    const std::vector<std::pair<std::string, std::string>> files = {
        {o.json_results, ResultsDocument(t.results, t.Json()).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"},
        {o.junit_xml, JunitXml(t.results)}};
    for (const auto& [path, text] : files)
        if (!path.empty() && !WriteWholeFile(path, text, &error)) {
            Fail(kExitOutputFailed, "validate: cannot write the report " + path + ": " + error);
            return false;
        }
    return true;
}

int Run(const Options& o) {
    if (o.list) {
        PrintList(o.json);
        return kExitOk;
    }
    if (o.paths.empty()) return Fail(kExitUsage, "validate: PLUGIN is required (or --list)");
    std::vector<const CheckInfo*> checks;
    if (!ChosenChecks(o, &checks)) return kExitUsage;
    std::vector<std::string> plugins;
    if (!ListPlugins(o, &plugins)) return kExitNoFile;
    if (o.debug) {
        if (plugins.size() != 1 || checks.size() != 1 || o.only.empty())
            return Fail(kExitUsage, "validate --debug runs one check on one plug-in: give one PLUGIN and --only NAME");
        fprintf(stderr, "modhost: debug: %s\n", Printable(DebuggerLine(DebugWords(o, plugins[0], checks[0]->name), kDefaultStop)).c_str());
        fflush(stderr);
    }

    // One plug-in: its result, or its load error's status (its report files still say why).
    // Several: one verdict each (one that cannot be loaded fails), then the summary of all.
    Totals totals;
    for (const std::string& path : plugins) {
        int status = kExitOk;
        nlohmann::json r = ValidateOne(o, checks, path, &status);
        if (r.is_null()) {
            r = {{"plugin", path}, {"error", ExitStatusText(status)}, {"passed", 0}, {"failed", 0}};
            if (plugins.size() == 1) {
                totals.Add(std::move(r), path);
                return WriteReports(o, totals) ? status : kExitOutputFailed;
            }
        }
        totals.Add(std::move(r), path);
    }
    PrintTotals(o, totals);
    if (!WriteReports(o, totals)) return kExitOutputFailed;
    return totals.failed == 0 && totals.plugins_failed == 0 ? kExitOk : kExitChecksFailed;
}

}  // namespace

void AddValidateCommand(CLI::App& app, int* status) {
    auto* cmd = app.add_subcommand("validate", "run the conformance checks on a plug-in");
    auto o = std::make_shared<Options>();
    cmd->add_option("PLUGIN", o->paths,
                    "the plug-in libraries (.so on Linux, .dll on Windows), or folders of them");
    cmd->add_flag("--json", o->json, "print one JSON object (the summary line goes to stderr)");
    cmd->add_option("--seed", o->seed, "seed of every random choice (default: from the time)");
    cmd->add_option("--level", o->level, "how hard to push, 1 to 10 (default 3)")
        ->check(CLI::Range(1, 10));
    // One value per --only (commas separate names), so a plug-in path after it stays the PLUGIN.
    cmd->add_option("--only", o->only, "run only these checks, NAME[,NAME...] (names as --list shows them)")
        ->type_size(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->delimiter(',');
    cmd->add_flag("--only-failed", o->only_failed, "show only the checks that did not pass");
    cmd->add_flag("--list", o->list, "list the checks: name, what each proves, the rule it rests on");
    cmd->add_option("--timeout", o->timeout, "seconds one check may take before it counts as hung (default 60)")
        ->check(CLI::Validator(
            [](std::string& text) {
                double seconds = 0;
                if (!ParseNumber(text, &seconds) || !(seconds > 0))
                    return "'" + text + "' is not a number of seconds above 0";
                if (seconds > kMaxTimeoutSeconds)
                    return "'" + text + "' is more than " + std::to_string(int(kMaxTimeoutSeconds)) +
                           " seconds (one day)";
                return std::string();
            },
            "SECONDS"));
    cmd->add_option("--junit-xml", o->junit_xml, "FILE: write the verdicts as JUnit XML, a test case per check per library");
    cmd->add_option("--json-results", o->json_results, "FILE: write the run as one JSON document (as --json prints it)");
    cmd->add_option("--waivers", o->waivers_path,
                    "FILE: checks whose failure is accepted, a line each: NAME REASON (reported WAIVED, never PASS)");
    cmd->add_flag("--strict", o->strict, "a check that passes with a warning fails");
    cmd->add_flag("--debug", o->debug,
                  "with --only NAME: run that check in modhost's own process (no child, no sandbox, no "
                  "timeout) and first print the debugger's command line that runs it stopped in the plug-in");
    AddVerbosityFlags(cmd);
    cmd->add_option("--run-check", o->child_check, "(internal) run one check in this process")->group("");
    cmd->callback([o, cmd, status] {
        if (!o->child_check.empty()) RunChildCheck(*o);
        std::string error;
        if (!o->waivers_path.empty() && !ReadWaivers(o->waivers_path, &o->waivers, &error)) {
            *status = Fail(kExitBadInput, "validate: the waivers " + o->waivers_path + ": " + error);
            return;
        }
        if (cmd->count("--seed") == 0) {
            std::random_device rd;
            o->seed = uint32_t(rd()) ^ uint32_t(time(nullptr));
        }
        *status = Run(*o);
    });
}

}  // namespace modhost

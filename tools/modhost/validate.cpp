// validate.cpp - modhost validate: runs the named checks (checks.cpp) on a plug-in, each in a
// child process of its own, and reports PASS, FAIL or CRASH for each.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <random>
#include <set>

#include <CLI/CLI.hpp>

#include "checks.h"
#include "commands.h"
#include "isolate.h"

namespace modhost {

namespace {

// The values start as the defaults of the command line; the parser fills them in, and the parent's
// run and the child's single check both read them.
struct Options {
    // The parser does not demand it, since --list works without a plug-in; Run refuses an empty
    // path otherwise.
    std::string path;
    bool json = false;
    bool list = false;
    uint32_t seed = 0;
    bool seed_given = false;
    int level = 3;
    // Empty means every check in the table, in table order.
    std::vector<std::string> only;
    // Applies to each child on its own, the info child included, so a whole run may last many
    // times this long.
    double timeout = 60.0;
    std::string child_check;  // hidden: run this one check here and report it
};

// Matches the exact name and returns null when there is none. The pointer leads into AllChecks'
// static table, so it stays valid and two lookups of one name compare equal.
const CheckInfo* FindCheck(const std::string& name) {
    for (const CheckInfo& c : AllChecks())
        if (name == c.name) return &c;
    return nullptr;
}

// In the child: one check, its verdict as a marker line.
[[noreturn]] void RunChildCheck(const Options& o) {
    PrepareChild();
    const CheckInfo* check = FindCheck(o.child_check);
    int status = kExitOk;
    auto library = check ? LoadPlugin(o.path, &status) : nullptr;
    // An unknown check name leaves the library null too, so both cases end here as a FAIL verdict
    // and check is never null below.
    if (!library) {
        Report({{"verdict", "FAIL"}, {"expected", "a plug-in library to check"}, {"got", "none loaded"}});
        // The exit status stays kExitOk even for a FAIL: the parent takes the verdict from the
        // report and not from the status.
        EndChild(kExitOk);
    }
    // The generator is made from the seed and the check's own name, so a check run alone with
    // --only makes the same choices as in a full run.
    CheckContext ctx{*library, o.seed, o.level, CheckGenerator(o.seed, check->name), {}};
    try {
        // A check passes by returning and fails by throwing CheckFailure, which carries the
        // expected and got texts.
        check->run(ctx);
        Report({{"verdict", "PASS"}, {"note", ctx.note}});
    } catch (const CheckFailure& f) {
        Report({{"verdict", "FAIL"}, {"expected", f.expected}, {"got", f.got}});
    } catch (const std::exception& e) {
        Report({{"verdict", "FAIL"}, {"expected", "the check to run"}, {"got", std::string("modhost: ") + e.what()}});
    }
    // EndChild does not return, so leaving the scope would never release the library; it is
    // dropped by hand first.
    library.reset();
    EndChild(kExitOk);
}

void PrintList(bool json) {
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

// Seed and level are both spelled out, because a seed drawn at random could not be guessed again.
// Path and program are quoted for the shell; check names hold only letters, digits, dots and
// underscores.
std::string RerunLine(const Options& o, const std::string& check) {
    return ShellQuote(Program()) + " validate " + ShellQuote(o.path) + " --seed " + std::to_string(o.seed) +
           " --level " + std::to_string(o.level) + " --only " + check;
}

int Run(const Options& o) {
    if (o.list) {
        PrintList(o.json);
        return kExitOk;
    }
    if (o.path.empty()) return Fail(kExitUsage, "validate: PLUGIN is required (or --list)");
    std::vector<const CheckInfo*> checks;
    // The order given is kept and a repeated name runs once: a,b,a gives a, b. One unknown name
    // ends the command before any child starts.
    for (const std::string& name : o.only) {
        const CheckInfo* c = FindCheck(name);
        if (!c)
            return Fail(kExitUsage, "validate: no check named '" + name +
                                        "' (modhost validate --list names them)");
        if (std::find(checks.begin(), checks.end(), c) == checks.end()) checks.push_back(c);
    }
    if (o.only.empty())
        for (const CheckInfo& c : AllChecks()) checks.push_back(&c);

    // The plug-in's name, and the load errors, from a child as well.
    const ChildEnd info = RunSelf({"info", o.path, "--child"}, o.timeout);
    std::string name;
    for (const auto& r : info.reports)
        if (r.contains("info")) name = r["info"]["name"];
    // Only a normal exit with a status from kExitNoFile to kExitBadInput stops here, passing on
    // the child's lines and status. If the info child crashes instead, the checks still run, with
    // the name left empty.
    if (name.empty() && info.kind == ChildEnd::Exited && info.code >= kExitNoFile && info.code <= kExitBadInput) {
        for (const auto& line : info.noise) fprintf(stderr, "%s\n", line.c_str());
        return int(info.code);
    }

    if (!o.json) {
        printf("modhost validate %s%s, seed %u, level %d\n", o.path.c_str(),
               name.empty() ? "" : (" (" + name + ")").c_str(), unsigned(o.seed), o.level);
        // Shows the heading before the first child starts, even when stdout is a pipe and would be
        // buffered.
        fflush(stdout);
    }
    nlohmann::json results = nlohmann::json::array();
    int passed = 0, failed = 0;
    const auto run_start = std::chrono::steady_clock::now();
    for (const CheckInfo* c : checks) {
        const auto start = std::chrono::steady_clock::now();
        // The child gets seed and level explicitly, so it never draws a seed of its own and
        // RerunLine repeats the same run.
        const ChildEnd end = RunSelf({"validate", o.path, "--seed", std::to_string(o.seed), "--level",
                                      std::to_string(o.level), "--run-check", c->name},
                                     o.timeout);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        nlohmann::json r = {{"name", c->name}, {"seconds", seconds}};
        for (const auto& rep : end.reports)
            if (rep.contains("verdict")) {
                r["verdict"] = rep["verdict"];
                if (rep.contains("expected")) r["expected"] = rep["expected"];
                if (rep.contains("got")) r["got"] = rep["got"];
                if (rep.contains("note") && !rep["note"].get<std::string>().empty()) r["note"] = rep["note"];
            }
        // No verdict arrived, so the child ended before it could report one. The last step and the
        // last line it wrote are kept as clues to where.
        if (!r.contains("verdict")) {
            r["verdict"] = "CRASH";
            r["crash"] = DescribeEnd(end, o.timeout);
            r["step"] = LastStep(end);
            if (!end.noise.empty()) r["output"] = end.noise.back();
        }
        const std::string verdict = r["verdict"];
        if (verdict == "PASS") ++passed;
        else {
            // CRASH counts as failed too, so passed and failed add up to the number of checks run.
            ++failed;
            r["rerun"] = RerunLine(o, c->name);
        }
        if (!o.json) {
            printf("%-5s %s (%.2f s)%s\n", verdict.c_str(), c->name, seconds,
                   r.contains("note") ? ("; " + r["note"].get<std::string>()).c_str() : "");
            // Both texts must be present here, as get throws on a null value; each FAIL report of
            // RunChildCheck carries the two.
            if (verdict == "FAIL") {
                printf("      expected: %s\n", r["expected"].get<std::string>().c_str());
                printf("      got:      %s\n", r["got"].get<std::string>().c_str());
            } else if (verdict == "CRASH") {
                printf("      crashed:  %s\n", r["crash"].get<std::string>().c_str());
                printf("      in step:  %s\n", r["step"].get<std::string>().empty()
                                                   ? "(before the first step)"
                                                   : r["step"].get<std::string>().c_str());
                if (r.contains("output"))
                    printf("      it wrote: %s\n", r["output"].get<std::string>().c_str());
            }
            if (verdict != "PASS") printf("      rerun:    %s\n", r["rerun"].get<std::string>().c_str());
            fflush(stdout);
        }
        results.push_back(r);
    }
    const double total =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count();
    const std::string summary = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    if (o.json) {
        nlohmann::json j = {{"plugin", o.path}, {"name", name},   {"seed", o.seed},
                            {"level", o.level}, {"checks", results}, {"passed", passed},
                            {"failed", failed}, {"seconds", total}};
        // Text from a plug-in may not be valid UTF-8. The replace handler substitutes the bad
        // bytes, where the default one would throw and lose the whole report.
        printf("%s\n", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        fprintf(stderr, "%s\n", summary.c_str());
    } else {
        printf("seed %u, %.2f s; rerun all with: %s\n", unsigned(o.seed), total,
               (ShellQuote(Program()) + " validate " + ShellQuote(o.path) + " --seed " +
                std::to_string(o.seed) + " --level " + std::to_string(o.level))
                   .c_str());
        printf("%s\n", summary.c_str());
    }
    return failed == 0 ? kExitOk : kExitChecksFailed;
}

}  // namespace

void AddValidateCommand(CLI::App& app, int* status) {
    auto* cmd = app.add_subcommand("validate", "run the conformance checks on a plug-in");
    // Shared, because the callback runs during parsing, after this function has returned; its copy
    // of the pointer keeps the options alive.
    auto o = std::make_shared<Options>();
    cmd->add_option("PLUGIN", o->path, "the plug-in library (.so on Linux, .dll on Windows)");
    cmd->add_flag("--json", o->json, "print one JSON object (the summary line goes to stderr)");
    cmd->add_option("--seed", o->seed, "seed of every random choice (default: from the time)");
    cmd->add_option("--level", o->level, "how hard to push, 1 to 10 (default 3)")
        ->check(CLI::Range(1, 10));
    // One value per --only (commas separate names), so a plug-in path after it stays the PLUGIN.
    cmd->add_option("--only", o->only, "run only these checks, NAME[,NAME...] (names as --list shows them)")
        ->type_size(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->delimiter(',');
    cmd->add_flag("--list", o->list, "list the checks: name, what each proves, the rule it rests on");
    cmd->add_option("--timeout", o->timeout, "seconds one check may take before it counts as hung (default 60)")
        ->check(CLI::Validator(
            [](std::string& text) {
                // An empty string tells CLI11 the value is accepted, any other text is the error:
                // 0.5 passes, while 0, -1 and abc are refused.
                double seconds = 0;
                return ParseNumber(text, &seconds) && seconds > 0 ? std::string()
                                                                  : "'" + text + "' is not a number of seconds above 0";
            },
            "SECONDS"));
    // The empty group keeps the option out of the help.
    cmd->add_option("--run-check", o->child_check, "(internal) run one check in this process")->group("");
    cmd->callback([o, cmd, status] {
        // Has to come before Run, or a child would start children of its own; RunChildCheck does
        // not return.
        if (!o->child_check.empty()) RunChildCheck(*o);
        if (cmd->count("--seed") == 0) {
            std::random_device rd;
            // Stored in the options before Run, so the heading, each child and the rerun lines all
            // show this one seed.
            o->seed = uint32_t(rd()) ^ uint32_t(time(nullptr));
        }
        *status = Run(*o);
    });
}

}  // namespace modhost

// core/child.h - running a piece of work on a plug-in in a child process of modhost itself, so
// that a plug-in that crashes, aborts, hangs, floods its output or forges an answer ends the
// child and not the command, and cannot change what the command reports.
//
// The parent starts its own program again (posix_spawn of /proc/self/exe on Linux,
// CreateProcess of GetModuleFileName on Windows) as "modhost --child", the same command line for
// every piece of work; the work's arguments follow the child's secret on a pipe (TakeWork), so
// that a plug-in cannot tell from its process's command line or environment what it runs under.
// The child answers through reports (Report) on a channel of their own: a pipe that the child
// finds through its environment (descriptor 3 on Linux, an inherited handle on Windows) and that
// the plug-in's standard output and error never reach. Whatever the child writes to its
// standard output and error (the plug-in's own output) is kept as a bounded tail.
//
// The child lives no longer than the deadline, nor than its parent: on Linux it runs in a
// process group of its own, which the parent kills when the child ends or times out, and it
// dies with its parent (a parent-death signal); on Windows it runs in a job object that kills
// everything in it when the parent closes it or dies.
#ifndef MODHOST_CORE_CHILD_H
#define MODHOST_CORE_CHILD_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace modhost {

// How a child ended.
struct ChildEnd {
    enum Kind {
        Exited,     // returned or called exit: `code` is its exit status
        Signalled,  // killed by a signal (Linux): `code` is the signal number
        Exception,  // ended by an unhandled exception (Windows): `code` is its code
        TimedOut,   // still running at the time limit, and killed
        NotStarted  // the program could not be started: `text` says why
    };
    Kind kind = NotStarted;
    uint32_t code = 0;
    std::string text;
    // The child's reports, in order (steps collapsed into the latest one; at most
    // kReportBytes of them are kept).
    std::vector<nlohmann::json> reports;
    std::vector<std::string> noise;  // the last lines it wrote (at most kTailBytes of them)
    uint64_t noise_dropped = 0;      // bytes of output written before that tail
};

// What the parent keeps of a child's output and of its reports.
constexpr size_t kTailBytes = 64 * 1024;
constexpr size_t kReportBytes = 1024 * 1024;

// The longest deadline a child can be given, in seconds (one day).
constexpr double kMaxTimeoutSeconds = 86400.0;

// Runs this program again with `args` (argv[1..]) and gives it `timeout_seconds` (at most
// kMaxTimeoutSeconds) from its start to its end, then kills it with everything it started.
ChildEnd RunSelf(const std::vector<std::string>& args, double timeout_seconds);

// In main, before the command line is parsed: true in a child started by RunSelf, with the
// work's arguments (argv[1..] of the work) in *args, as the parent handed them over. False in
// any other process; a process started as a child without a handover ends with status 2.
bool TakeWork(int argc, char** argv, std::vector<std::string>* args);

// In a child: one report on the report channel, written at once so that it survives a crash.
// Outside a child started by RunSelf, a marker line "@@modhost:{...}" on stdout.
void Report(const nlohmann::json& message);

// In a child, before any plug-in call: takes the report channel, ties the child's life to
// its parent's, and notes an abort or a fault as a report ({"signal": name} or
// {"exception": code}) before the process ends, with no error dialog or debugger started.
void PrepareChild();

// PrepareChild for a child that a fault must end by its signal, as with no handler at all, also
// where a sanitizer's runtime would catch it and exit with a status of its own: the parent then
// names the signal, and the place from the fault report (render, bench).
void PrepareChildDyingOfFaults();

// In a child prepared by PrepareChild: reports the step it is about to take
// ({"step": text}), so that a crash can be placed. Elsewhere it does nothing.
void Step(const std::string& text);

// The last step a child reported, or "" (none).
std::string LastStep(const ChildEnd& end);

// One phrase for how a child ended without giving its answer: "signal SIGSEGV (segmentation
// fault)", "exception 0xC0000005 (access violation)", "exit status 3", "no answer within 5 s".
std::string DescribeEnd(const ChildEnd& end, double timeout_seconds);

// The same, placed where the child's fault report says (CrashPlace), with the last line it wrote:
// "signal SIGSEGV (segmentation fault) at x.so+0x1220 in Produce at x.cpp:10; it last wrote: "..."".
std::string DescribeFailedEnd(const ChildEnd& end, double timeout_seconds);

// A text field of a report, or "" when it is missing or not a text.
std::string ReportText(const nlohmann::json& report, const char* key);

// Ends the child at once with `status`, without running exit handlers (a plug-in's broken
// static state, or a leak checker, must not change the verdict already reported).
[[noreturn]] void EndChild(int status);

}  // namespace modhost

#endif  // MODHOST_CORE_CHILD_H

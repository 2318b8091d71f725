// isolate.h - running a piece of work on a plug-in in a child process of modhost itself, so
// that a plug-in that crashes, aborts or hangs ends the child and not the command.
//
// The parent starts its own program again (posix_spawn of /proc/self/exe on Linux,
// CreateProcess of GetModuleFileName on Windows) with a hidden option that names the work,
// and reads the child's standard output and error, merged, through one pipe. The child
// reports through marker lines (Report); every other line is the plug-in's own output.
#ifndef MODHOST_ISOLATE_H
#define MODHOST_ISOLATE_H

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
    std::vector<nlohmann::json> reports;  // the child's marker lines, in order
    std::vector<std::string> noise;       // every other line it wrote (the plug-in's output)
};

// Runs this program again with `args` (argv[1..]) and waits at most `timeout_seconds`.
ChildEnd RunSelf(const std::vector<std::string>& args, double timeout_seconds);

// In a child: one marker line on stdout, flushed at once so that it survives a crash.
void Report(const nlohmann::json& message);

// In a child, before any plug-in call: an abort or a fault is noted as a marker line
// ({"signal": name} or {"exception": code}) before the process ends, and no error dialog
// or debugger is started.
void PrepareChild();

// In a child prepared by PrepareChild: reports the step it is about to take
// ({"step": text}), so that a crash can be placed. Elsewhere it does nothing.
void Step(const std::string& text);

// The last step a child reported, or "" (none).
std::string LastStep(const ChildEnd& end);

// One phrase for how a child ended without giving its answer: "signal SIGSEGV (segmentation
// fault)", "exception 0xC0000005 (access violation)", "exit status 3", "no answer within 5 s".
std::string DescribeEnd(const ChildEnd& end, double timeout_seconds);

// Ends the child at once with `status`, without running exit handlers (a plug-in's broken
// static state, or a leak checker, must not change the verdict already reported).
[[noreturn]] void EndChild(int status);

}  // namespace modhost

#endif  // MODHOST_ISOLATE_H

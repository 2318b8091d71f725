// isolate.cpp - one child process of modhost per piece of work on a plug-in.
#include "isolate.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Runs one piece of work in a second copy of this program and turns the way that copy ended into
// data. RunSelf starts the copy with its stdout and stderr on one pipe, gathers the output until
// the pipe closes or the time is up, then waits for the process and lets SortLines part the marker
// lines from the rest. On the child's side PrepareChild comes first; after it Report, Step and the
// crash handlers write marker lines through WriteRaw, past stdio's buffers. DescribeEnd and
// LastStep read the finished ChildEnd.
extern char** environ;
#endif

namespace modhost {

namespace {

// The two crash handlers spell this prefix out in their own literals, so a change here must be
// made there too.
const char kMarker[] = "@@modhost:";

// Splits what the child wrote into its marker lines and the rest.
void SortLines(const std::string& all, ChildEnd* end) {
    size_t at = 0;
    while (at < all.size()) {
        size_t nl = all.find('\n', at);
        if (nl == std::string::npos) nl = all.size();
        std::string line = all.substr(at, nl - at);
        at = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The marker may stand in mid-line: "abc@@modhost:{"step":"x"}" gives the report
        // {"step":"x"} and the noise "abc". Text after it that is not JSON leaves the whole line
        // in noise.
        const size_t m = line.find(kMarker);
        if (m != std::string::npos) {
            // sizeof counts the closing zero, hence the - 1; the false makes bad JSON come back as
            // discarded instead of throwing.
            auto j = nlohmann::json::parse(line.substr(m + sizeof kMarker - 1), nullptr, false);
            if (!j.is_discarded()) {
                end->reports.push_back(std::move(j));
                line.erase(m);  // plug-in output that had no line end of its own
            }
        }
        if (!line.empty()) end->noise.push_back(line);
    }
}

struct Named {
    uint32_t code;
    const char* name;
    const char* what;
};

const Named kSignals[] = {
    {SIGSEGV, "SIGSEGV", "segmentation fault"}, {SIGABRT, "SIGABRT", "abort"},
    {SIGFPE, "SIGFPE", "arithmetic fault"},     {SIGILL, "SIGILL", "illegal instruction"},
#ifndef _WIN32
    {SIGBUS, "SIGBUS", "bus error"},            {SIGKILL, "SIGKILL", "killed"},
    {SIGTRAP, "SIGTRAP", "trap"},
#endif
};

const Named kExceptions[] = {
    {0xC0000005u, "0xC0000005", "access violation"},
    {0xC0000094u, "0xC0000094", "integer division by zero"},
    {0xC00000FDu, "0xC00000FD", "stack overflow"},
    {0xC000001Du, "0xC000001D", "illegal instruction"},
    {0xC0000096u, "0xC0000096", "privileged instruction"},
    {0x80000003u, "0x80000003", "breakpoint"},
    {0xC0000409u, "0xC0000409", "stack buffer overrun"},
    {0xC0000374u, "0xC0000374", "heap corruption"},
    {0xC000008Eu, "0xC000008E", "floating-point division by zero"},
};

std::string SignalText(uint32_t sig) {
    for (const Named& n : kSignals)
        if (n.code == sig) return std::string("signal ") + n.name + " (" + n.what + ")";
    return "signal " + std::to_string(sig);
}

std::string ExceptionText(uint32_t code) {
    for (const Named& n : kExceptions)
        if (n.code == code) return std::string("exception ") + n.name + " (" + n.what + ")";
    char buf[32];
    snprintf(buf, sizeof buf, "exception 0x%08X", unsigned(code));
    return buf;
}

// Goes straight to the descriptor or handle, so it needs no stdio lock and leaves nothing in a
// buffer when the process dies.
void WriteRaw(const char* text) {
#ifdef _WIN32
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, DWORD(strlen(text)), &written, nullptr);
#else
    ssize_t r = write(1, text, strlen(text));
    (void)r;
#endif
}

extern "C" void OnAbortSignal(int sig) {
    // Only what is safe in a signal handler: fixed texts and write().
    const char* name = sig == SIGABRT ? "SIGABRT" : sig == SIGFPE ? "SIGFPE"
                     : sig == SIGILL  ? "SIGILL"  : "SIGSEGV";
    WriteRaw("\n@@modhost:{\"signal\":\"");
    WriteRaw(name);
    WriteRaw("\"}\n");
#ifdef _WIN32
    _exit(3);  // what the runtime's abort does after its handler
#else
    // With the default action back, raising the signal again ends the process by that signal, and
    // the parent's wait status shows it instead of an ordinary exit.
    signal(sig, SIG_DFL);
    raise(sig);
#endif
}

#ifdef _WIN32
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    char line[64];
    // JSON has no hexadecimal numbers, so the code goes out in decimal: 0xC0000005 as 3221225477,
    // which DescribeEnd turns back.
    snprintf(line, sizeof line, "\n@@modhost:{\"exception\":%lu}\n",
             (unsigned long)info->ExceptionRecord->ExceptionCode);
    WriteRaw(line);
    return EXCEPTION_EXECUTE_HANDLER;  // ends the process with the exception's code
}

// One argument in the form the C runtime splits a command line back into.
std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote: one backslash and a quote become three
        // backslashes and a quote, while those before another character stay as they are.
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // A run at the end stands before the closing quote, so it is doubled to keep that quote from
    // being escaped.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}
#endif

}  // namespace

void Report(const nlohmann::json& message) {
    // The leading line end cuts the marker off from plug-in output that stopped in mid-line. The
    // dump is one line of ASCII, and bytes that are not UTF-8 are replaced, where the default
    // would throw.
    const std::string line = "\n" + std::string(kMarker) + message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
    // Flushed first so that what the plug-in printed before this report also stands before it in
    // the pipe.
    fflush(stdout);
    fflush(stderr);
    WriteRaw(line.c_str());
}

// Set by PrepareChild and read by Step, so code shared with the parent can call Step without
// printing marker lines there.
bool g_child = false;

void Step(const std::string& text) {
    if (g_child) Report({{"step", text}});
}

std::string LastStep(const ChildEnd& end) {
    std::string step;
    for (const auto& r : end.reports)
        if (r.contains("step") && r["step"].is_string()) step = r["step"];
    return step;
}

void PrepareChild() {
    g_child = true;
    signal(SIGABRT, OnAbortSignal);
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnUnhandledException);
    // (msvcrt's abort() raises SIGABRT first: the handler above ends the process before
    // the runtime writes its message.)
#endif
}

[[noreturn]] void EndChild(int status) {
    // _exit does not flush stdio, so buffered output would be lost without these two calls.
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

std::string DescribeEnd(const ChildEnd& end, double timeout_seconds) {
    // Markers go before the exit state because they can say more: on Windows an abort ends with
    // status 3, and just the marker tells it from a plain exit with 3. The first signal or
    // exception found decides.
    for (const auto& r : end.reports) {
        if (r.contains("signal") && r["signal"].is_string()) {
            const std::string name = r["signal"];
            for (const Named& n : kSignals)
                if (name == n.name) return SignalText(n.code);
            return "signal " + name;
        }
        if (r.contains("exception") && r["exception"].is_number())
            return ExceptionText(r["exception"].get<uint32_t>());
    }
    switch (end.kind) {
        case ChildEnd::Signalled: return SignalText(end.code);
        case ChildEnd::Exception: return ExceptionText(end.code);
        case ChildEnd::TimedOut: {
            char buf[64];
            snprintf(buf, sizeof buf, "no answer within %g s (hangs?); stopped", timeout_seconds);
            return buf;
        }
        case ChildEnd::NotStarted: return "could not start a child process: " + end.text;
        case ChildEnd::Exited: break;
    }
    return "ended with exit status " + std::to_string(end.code) + " before its answer";
}

#ifndef _WIN32

ChildEnd RunSelf(const std::vector<std::string>& args, double timeout_seconds) {
    ChildEnd end;
    int fds[2];
    if (pipe(fds) != 0) {
        end.text = strerror(errno);
        return end;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A plug-in that reads stdin gets the end of input at once and cannot take the command's own.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> all = {"modhost"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must not change or go until the spawn
    // is done.
    for (auto& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own copy of the write end must go, or read would never return 0 when the child
    // ends.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        end.text = strerror(rc);
        return end;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
    std::string out;
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Less than a millisecond left is cut to 0 and counts as time up, so poll is never given 0
        // or a negative, endless wait.
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p = {fds[0], POLLIN, 0};
        const int n = poll(&p, 1, int(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        char buf[4096];
        const ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // every writer has closed: the child is ending
        out.append(buf, size_t(got));
    }
    close(fds[0]);
    // Killed before the wait, which would otherwise last as long as the hang.
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    SortLines(out, &end);
    // Tested first: after the kill the status shows our SIGKILL, which would pass for the child's
    // own end.
    if (timed_out) {
        end.kind = ChildEnd::TimedOut;
    } else if (WIFSIGNALED(status)) {
        end.kind = ChildEnd::Signalled;
        end.code = uint32_t(WTERMSIG(status));
    } else {
        end.kind = ChildEnd::Exited;
        end.code = uint32_t(WEXITSTATUS(status));
    }
    return end;
}

#else

ChildEnd RunSelf(const std::vector<std::string>& args, double timeout_seconds) {
    ChildEnd end;
    char self[MAX_PATH * 4];
    const DWORD len = GetModuleFileNameA(nullptr, self, sizeof self);
    if (len == 0 || len >= sizeof self) {
        end.text = "GetModuleFileName failed";
        return end;
    }
    std::string command = QuoteArgument(self);
    for (const auto& a : args) command += " " + QuoteArgument(a);

    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) {
        end.text = "CreatePipe failed";
        return end;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    const BOOL started = CreateProcessA(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &si, &pi);
    CloseHandle(write_end);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        CloseHandle(read_end);
        end.text = "CreateProcess failed with error " + std::to_string(GetLastError());
        return end;
    }
    CloseHandle(pi.hThread);

    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeout_seconds * 1000.0);
    std::string out;
    bool timed_out = false;
    for (;;) {
        DWORD avail = 0;
        if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &avail, nullptr)) break;  // closed
        if (avail > 0) {
            char buf[4096];
            DWORD got = 0;
            if (!ReadFile(read_end, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr) ||
                got == 0)
                break;
            out.append(buf, got);
            continue;
        }
        if (GetTickCount64() >= deadline) {
            timed_out = true;
            break;
        }
        // PeekNamedPipe does not block, so this short wait keeps the loop from spinning, and it
        // returns early once the child has ended.
        WaitForSingleObject(pi.hProcess, 2);
    }
    if (timed_out) TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(read_end);
    SortLines(out, &end);
    if (timed_out) {
        end.kind = ChildEnd::TimedOut;
    } else if (code >= 0xC0000000u || code == 0x80000003u) {
        // Windows gives an unhandled exception's code as the exit code. 0x80000003 (breakpoint)
        // lies below 0xC0000000 and so has its own test.
        end.kind = ChildEnd::Exception;
        end.code = code;
    } else {
        end.kind = ChildEnd::Exited;
        end.code = code;
    }
    return end;
}

#endif

}  // namespace modhost

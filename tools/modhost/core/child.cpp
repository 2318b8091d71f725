// core/child.cpp - one child process of modhost per piece of work on a plug-in.
#include "core/child.h"
#include "core/child_parent.h"
#include "core/crash.h"
#include "core/platform.h"
#include "core/texts.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace modhost {

namespace child_parent {

std::string NewSecret() {
    std::random_device rd;
    char buf[40];
    snprintf(buf, sizeof buf, "%08x%08x%08x%08x", unsigned(rd()), unsigned(rd()), unsigned(rd()), unsigned(rd()));
    return buf;
}

std::string Handover(const std::string& secret, const std::vector<std::string>& args) {
    std::string work;
    for (const std::string& a : args) work.append(a.c_str(), strlen(a.c_str()) + 1);  // (no NUL inside)
    char head[kHandoverHead + 1];
    snprintf(head, sizeof head, "%.32s %08x\n", secret.c_str(), unsigned(work.size()));
    return head + work;
}

std::chrono::steady_clock::time_point Deadline(double seconds) {
    if (!(seconds > 0.0)) seconds = 0.0;
    if (seconds > kMaxTimeoutSeconds) seconds = kMaxTimeoutSeconds;
    return std::chrono::steady_clock::now() +
           std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

bool Passed(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

}  // namespace child_parent

using namespace child_parent;

namespace {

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


// ---- the child's side ----------------------------------------------------------------------

bool g_child = false;
#ifdef _WIN32
HANDLE g_channel = INVALID_HANDLE_VALUE;  // the report channel, once PrepareChild took it
#else
int g_channel = -1;
#endif
char g_secret[40] = "";  // what every report on the channel begins with

// Writes all of `text` to the report channel, or as a marker line to stdout without one.
// Safe in a signal handler: no allocation, no stdio.
void WriteRaw(const char* text, size_t n) {
#ifdef _WIN32
    HANDLE to = g_channel != INVALID_HANDLE_VALUE ? g_channel : GetStdHandle(STD_OUTPUT_HANDLE);
    while (n > 0) {
        DWORD written = 0;
        if (!WriteFile(to, text, DWORD(n), &written, nullptr) || written == 0) return;
        text += written;
        n -= written;
    }
#else
    const int to = g_channel >= 0 ? g_channel : 1;
    while (n > 0) {
        const ssize_t r = write(to, text, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        text += r;
        n -= size_t(r);
    }
#endif
}

bool HasChannel() {
#ifdef _WIN32
    return g_channel != INVALID_HANDLE_VALUE;
#else
    return g_channel >= 0;
#endif
}

// One report line: plain JSON on the channel, a marker line on stdout without one.
void WriteReport(const char* json, size_t n) {
    if (HasChannel()) {
        WriteRaw(g_secret, strlen(g_secret));
        WriteRaw(" ", 1);
    } else {
        WriteRaw("\n@@modhost:", 11);
    }
    WriteRaw(json, n);
    WriteRaw("\n", 1);
}

}  // namespace

void child_parent::WriteReportLine(const char* json, size_t n) { WriteReport(json, n); }

namespace {

extern "C" void OnAbortSignal(int sig) {
    // Only what is safe in a signal handler: fixed texts and write().
    const char* text = sig == SIGABRT ? "{\"signal\":\"SIGABRT\"}" : sig == SIGFPE ? "{\"signal\":\"SIGFPE\"}"
                     : sig == SIGILL  ? "{\"signal\":\"SIGILL\"}"  : "{\"signal\":\"SIGSEGV\"}";
    WriteReport(text, strlen(text));
#ifdef _WIN32
    _exit(3);  // what the runtime's abort does after its handler
#else
    signal(sig, SIG_DFL);
    raise(sig);
#endif
}

#ifdef _WIN32
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    ReportFault(info);
    char line[64];
    snprintf(line, sizeof line, "{\"exception\":%lu}", (unsigned long)info->ExceptionRecord->ExceptionCode);
    WriteReport(line, strlen(line));
    return EXCEPTION_EXECUTE_HANDLER;  // ends the process with the exception's code
}
#endif

// Reads exactly `n` bytes from the parent's pipe; false at its end or on an error.
#ifdef _WIN32
bool ReadExactly(HANDLE from, char* to, size_t n) {
    while (n > 0) {
        DWORD got = 0;
        if (!ReadFile(from, to, DWORD(n), &got, nullptr) || got == 0) return false;
        to += got;
        n -= got;
    }
    return true;
}
#else
bool ReadExactly(int from, char* to, size_t n) {
    while (n > 0) {
        const ssize_t got = read(from, to, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        n -= size_t(got);
    }
    return true;
}
#endif

// Reads the handover that the parent wrote on `from` before the child started: the secret,
// then the work's arguments. It is in no environment, command line or file of the child.
template <typename Pipe>
bool ReadHandover(Pipe from, std::vector<std::string>* args) {
    char head[kHandoverHead + 1] = "";
    if (!ReadExactly(from, head, kHandoverHead) || head[kSecretDigits] != ' ' || head[kHandoverHead - 1] != '\n')
        return false;
    head[kHandoverHead - 1] = '\0';
    char* end = nullptr;
    const unsigned long length = strtoul(head + kSecretDigits + 1, &end, 16);
    if (end != head + kHandoverHead - 1 || length > kMaxHandoverBytes) return false;
    std::string work(length, '\0');
    if (length && !ReadExactly(from, &work[0], length)) return false;
    if (length && work.back() != '\0') return false;
    for (size_t at = 0; at < work.size();) {
        const size_t nul = work.find('\0', at);
        args->push_back(work.substr(at, nul - at));
        at = nul + 1;
    }
    memcpy(g_secret, head, kSecretDigits);
    g_secret[kSecretDigits] = '\0';
    return true;
}

#ifndef _WIN32
int g_line = -1;  // the life line, once TakeChannel took it
#endif

// Takes the report channel named in the environment, and removes it from there, so that
// nothing the plug-in starts inherits the channel or finds it; then reads the handover. On
// Windows the variable also names the pipe that holds the handover ("CHANNEL HANDOVER-PIPE");
// on Linux the life line ("PID LINE" in the other variable) carries it.
bool TakeChannel(std::vector<std::string>* args) {
    const char* named = getenv(kReportVariable);
    if (!named || !*named) return false;
    char* rest = nullptr;
    const unsigned long value = strtoul(named, &rest, 10);
#ifdef _WIN32
    const unsigned long handover = rest && *rest == ' ' ? strtoul(rest + 1, nullptr, 10) : 0;
    g_channel = reinterpret_cast<HANDLE>(uintptr_t(value));
    SetHandleInformation(g_channel, HANDLE_FLAG_INHERIT, 0);
    SetEnvironmentVariableA(kReportVariable, nullptr);
    // (msvcrt's getenv keeps a copy of its own: cleared there too.)
    _putenv((std::string(kReportVariable) + "=").c_str());
    if (!handover) return false;
    const HANDLE pipe = reinterpret_cast<HANDLE>(uintptr_t(handover));
    const bool read = ReadHandover(pipe, args);
    CloseHandle(pipe);
    return read;
#else
    (void)rest;
    g_channel = int(value);
    fcntl(g_channel, F_SETFD, FD_CLOEXEC);
    unsetenv(kReportVariable);
    const char* parent = getenv(kParentVariable);
    const char* line = parent ? strchr(parent, ' ') : nullptr;
    if (!line) return false;
    g_line = int(strtol(line + 1, nullptr, 10));
    fcntl(g_line, F_SETFD, FD_CLOEXEC);
    return ReadHandover(g_line, args);
#endif
}

#ifndef _WIN32
// The parent is gone: the child's whole process group (what the plug-in started included)
// goes with it.
void EndGroup() { kill(0, SIGKILL); }

extern "C" void OnParentGone(int) { EndGroup(); }

// Waits on the life line, a pipe whose only writer is the parent: its end means the parent
// is gone. The thread takes no signal but the parent-death one (whose handler the sandbox
// keeps), so that a plug-in cannot park it in a handler of its own.
extern "C" void* WatchParent(void* line) {
    BlockSignalsBut(SIGTERM);
    char c;
    ssize_t r;
    while ((r = read(int(reinterpret_cast<intptr_t>(line)), &c, 1)) != 0) {
        if (r < 0 && errno != EINTR) return nullptr;  // (no line: the parent-death signal remains)
    }
    EndGroup();
    return nullptr;
}
#endif

// A child of RunSelf dies with its parent, and takes what it started with it ("PID LINE" in
// the environment: the parent and the descriptor of the life line, which first carried the
// handover). Two ways, each enough alone: a parent-death signal whose handler ends the group,
// and a thread that ends it when the life line closes. The sandbox keeps the plug-in from
// undoing either. On Windows the job object does it.
void TieToParent() {
#ifndef _WIN32
    const char* parent = getenv(kParentVariable);
    if (!parent || !*parent) return;
    const pid_t expected = pid_t(strtol(parent, nullptr, 10));
    unsetenv(kParentVariable);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnParentGone;
    sigaction(SIGTERM, &sa, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != expected) EndGroup();  // the parent died before the signal was set
    if (g_line < 0) return;
    pthread_t watcher;
    if (pthread_create(&watcher, nullptr, WatchParent, reinterpret_cast<void*>(intptr_t(g_line))) == 0)
        pthread_detach(watcher);
#endif
}

}  // namespace

void Report(const nlohmann::json& message) {
    const std::string line = message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    fflush(stdout);
    fflush(stderr);
    WriteReport(line.data(), line.size());
}

void Step(const std::string& text) {
    if (g_child) Report({{"step", text}});
}

bool TakeWork(int argc, char** argv, std::vector<std::string>* args) {
    if (argc != 2 || strcmp(argv[1], kChildOption) != 0) return false;
    if (!TakeChannel(args)) {
        fprintf(stderr, "%s: %s is for modhost's own children, started with a handover\n", argv[0], kChildOption);
        EndChild(2);
    }
    return true;
}

void PrepareChild() {
    g_child = true;
    KeepStartFolder();
    TieToParent();
    signal(SIGABRT, OnAbortSignal);
    InstallFaultReport();
    Confine();
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnUnhandledException);
    // (msvcrt's abort() raises SIGABRT first: the handler above ends the process before
    // the runtime writes its message.)
#endif
}

void PrepareChildDyingOfFaults() {
    PrepareChild();
    for (int sig : {SIGSEGV, SIGILL, SIGFPE}) signal(sig, SIG_DFL);
#ifdef SIGBUS
    signal(SIGBUS, SIG_DFL);
#endif
    InstallFaultReport();  // which still ends it by its signal, after saying where
}

[[noreturn]] void EndChild(int status) {
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

// ---- the parent's side ---------------------------------------------------------------------

std::string ReportText(const nlohmann::json& report, const char* key) {
    if (!report.is_object()) return "";
    const auto it = report.find(key);
    return it != report.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string LastStep(const ChildEnd& end) {
    std::string step;
    for (const auto& r : end.reports)
        if (r.contains("step") && r["step"].is_string()) step = r["step"];
    return step;
}

std::string DescribeEnd(const ChildEnd& end, double timeout_seconds) {
    for (const auto& r : end.reports) {
        if (r.contains("signal") && r["signal"].is_string()) {
            const std::string name = r["signal"];
            for (const Named& n : kSignals)
                if (name == n.name) return SignalText(n.code);
            return "signal " + name;
        }
        if (r.contains("exception") && r["exception"].is_number_unsigned())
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

std::string DescribeFailedEnd(const ChildEnd& end, double timeout_seconds) {
    const std::vector<std::string> where = CrashPlace(end);
    return DescribeEnd(end, timeout_seconds) + (where.empty() ? "" : " at " + where.front()) +
           (end.noise.empty() ? "" : "; it last wrote: \"" + Printable(end.noise.back().substr(0, 160)) + "\"");
}


}  // namespace modhost

// core/child.cpp - one child process of modhost per piece of work on a plug-in.
#include "core/child.h"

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

namespace {

// The environment variables through which a child finds its report channel and its parent.
const char kReportVariable[] = "MODHOST_REPORT_CHANNEL";
const char kParentVariable[] = "MODHOST_PARENT";

// What the parent keeps of a child: the tail of its output, and its reports line by line.
class Collector {
public:
    Collector(ChildEnd* end, const std::string& secret) : m_end(end), m_secret(secret + " ") {}

    void Output(const char* data, size_t n) {
        m_received += n;
        m_tail.append(data, n);
        if (m_tail.size() > 2 * kTailBytes) Trim();
    }

    void Reports(const char* data, size_t n) {
        m_received += n;
        for (size_t i = 0; i < n; ++i) {
            if (data[i] != '\n') {
                if (m_line.size() < kReportBytes) m_line += data[i];
                continue;
            }
            Take(m_line);
            m_line.clear();
        }
    }

    // Splits the tail into lines (a report line left unfinished is dropped).
    void Finish() {
        Trim();
        size_t at = 0;
        while (at < m_tail.size()) {
            size_t nl = m_tail.find('\n', at);
            if (nl == std::string::npos) nl = m_tail.size();
            std::string line = m_tail.substr(at, nl - at);
            at = nl + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) m_end->noise.push_back(std::move(line));
        }
    }

    uint64_t Received() const { return m_received; }  // bytes of output and reports

private:
    void Trim() {
        if (m_tail.size() <= kTailBytes) return;
        const size_t cut = m_tail.size() - kTailBytes;
        m_end->noise_dropped += cut;
        m_tail.erase(0, cut);
    }

    // A report counts only when it carries the secret that this child was given.
    void Take(const std::string& line) {
        if (line.size() >= kReportBytes || line.compare(0, m_secret.size(), m_secret) != 0) return;
        auto j = nlohmann::json::parse(line.begin() + long(m_secret.size()), line.end(), nullptr, false);
        if (j.is_discarded() || !j.is_object()) return;
        auto& reports = m_end->reports;
        const bool step = j.size() == 1 && j.contains("step");
        if (step && !reports.empty() && reports.back().size() == 1 && reports.back().contains("step")) {
            reports.back() = std::move(j);  // only the latest step is of use
            return;
        }
        if (m_bytes + line.size() > kReportBytes) return;
        m_bytes += line.size();
        reports.push_back(std::move(j));
    }

    ChildEnd* m_end;
    const std::string m_secret;
    std::string m_tail;
    std::string m_line;
    size_t m_bytes = 0;
    uint64_t m_received = 0;
};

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

// A fresh secret for one child: 32 hexadecimal digits.
std::string NewSecret() {
    std::random_device rd;
    char buf[40];
    snprintf(buf, sizeof buf, "%08x%08x%08x%08x", unsigned(rd()), unsigned(rd()), unsigned(rd()), unsigned(rd()));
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
    char line[64];
    snprintf(line, sizeof line, "{\"exception\":%lu}", (unsigned long)info->ExceptionRecord->ExceptionCode);
    WriteReport(line, strlen(line));
    return EXCEPTION_EXECUTE_HANDLER;  // ends the process with the exception's code
}
#endif

// Takes the report channel and the secret named in the environment ("CHANNEL SECRET"), and
// removes them from it, so that nothing the plug-in starts inherits the channel or finds them.
void TakeChannel() {
    const char* named = getenv(kReportVariable);
    if (!named || !*named) return;
    char* rest = nullptr;
    const unsigned long value = strtoul(named, &rest, 10);
    if (rest && *rest == ' ') snprintf(g_secret, sizeof g_secret, "%s", rest + 1);
#ifdef _WIN32
    g_channel = reinterpret_cast<HANDLE>(uintptr_t(value));
    SetHandleInformation(g_channel, HANDLE_FLAG_INHERIT, 0);
    SetEnvironmentVariableA(kReportVariable, nullptr);
    // (msvcrt's getenv keeps a copy of its own: cleared there too.)
    _putenv((std::string(kReportVariable) + "=").c_str());
#else
    g_channel = int(value);
    fcntl(g_channel, F_SETFD, FD_CLOEXEC);
    unsetenv(kReportVariable);
#endif
}

#ifndef _WIN32
// The parent is gone: the child's whole process group (what the plug-in started included)
// goes with it.
void EndGroup() { kill(0, SIGKILL); }

extern "C" void OnParentGone(int) { EndGroup(); }

// Waits on the life line, a pipe whose only writer is the parent: its end means the parent
// is gone.
extern "C" void* WatchParent(void* line) {
    char c;
    ssize_t r;
    while ((r = read(int(reinterpret_cast<intptr_t>(line)), &c, 1)) < 0 && errno == EINTR) {
    }
    if (r == 0) EndGroup();
    return nullptr;  // (the plug-in closed the line: the parent-death signal remains)
}
#endif

// A child of RunSelf dies with its parent, and takes what it started with it ("PID LINE" in
// the environment: the parent and the descriptor of the life line). Two ways, each enough
// alone: a parent-death signal whose handler ends the group, and a thread that ends it when
// the life line closes. On Windows the job object does it.
void TieToParent() {
#ifndef _WIN32
    const char* parent = getenv(kParentVariable);
    if (!parent || !*parent) return;
    char* rest = nullptr;
    const pid_t expected = pid_t(strtol(parent, &rest, 10));
    const int line = rest && *rest == ' ' ? int(strtol(rest + 1, nullptr, 10)) : -1;
    unsetenv(kParentVariable);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnParentGone;
    sigaction(SIGTERM, &sa, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != expected) EndGroup();  // the parent died before the signal was set
    if (line < 0) return;
    fcntl(line, F_SETFD, FD_CLOEXEC);
    pthread_t watcher;
    if (pthread_create(&watcher, nullptr, WatchParent, reinterpret_cast<void*>(intptr_t(line))) == 0)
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

void PrepareChild() {
    g_child = true;
    TakeChannel();
    TieToParent();
    signal(SIGABRT, OnAbortSignal);
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnUnhandledException);
    // (msvcrt's abort() raises SIGABRT first: the handler above ends the process before
    // the runtime writes its message.)
#endif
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

namespace {

// The deadline of a child, `seconds` from now, within what a clock can hold.
std::chrono::steady_clock::time_point Deadline(double seconds) {
    if (!(seconds > 0.0)) seconds = 0.0;
    if (seconds > kMaxTimeoutSeconds) seconds = kMaxTimeoutSeconds;
    return std::chrono::steady_clock::now() +
           std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

bool Passed(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

}  // namespace

#ifndef _WIN32

namespace {

// A pipe whose ends lie above descriptor 3 and close on exec (the child's file actions place
// them where they belong).
bool MakePipe(int ends[2]) {
    int raw[2];
    if (pipe(raw) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        ends[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        close(raw[i]);
    }
    if (ends[0] < 0 || ends[1] < 0) {
        if (ends[0] >= 0) close(ends[0]);
        if (ends[1] >= 0) close(ends[1]);
        return false;
    }
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    return true;
}

// This program's environment, with the report channel and the parent named.
std::vector<std::string> ChildEnvironment(const std::string& secret) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string v = *e;
        if (v.rfind(std::string(kReportVariable) + "=", 0) == 0 || v.rfind(std::string(kParentVariable) + "=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back(std::string(kReportVariable) + "=3 " + secret);
    env.push_back(std::string(kParentVariable) + "=" + std::to_string(getpid()) + " 4");
    return env;
}

// While a child runs, an interrupt, a hangup or a termination of the parent kills the child's
// process group first (what the plug-in started dies with it), then ends the parent as it
// would have ended: through the handler the parent had (render's cleanup of its files), or
// by the signal itself.
constexpr int kForwarded[3] = {SIGINT, SIGTERM, SIGHUP};
volatile pid_t g_group = 0;
struct sigaction g_before[3];  // the parent's own handlers while a child runs
extern "C" void OnParentSignal(int sig) {
    if (g_group > 0) kill(-g_group, SIGKILL);
    for (int i = 0; i < 3; ++i)
        if (kForwarded[i] == sig && !(g_before[i].sa_flags & SA_SIGINFO) && g_before[i].sa_handler != SIG_DFL &&
            g_before[i].sa_handler != SIG_IGN) {
            g_before[i].sa_handler(sig);
            break;
        }
    signal(sig, SIG_DFL);
    raise(sig);
}
class ChildGroup {
public:
    explicit ChildGroup(pid_t group) {
        g_group = group;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnParentSignal;
        for (int i = 0; i < 3; ++i) sigaction(kForwarded[i], &sa, &g_before[i]);
    }
    ~ChildGroup() {
        for (int i = 0; i < 3; ++i) sigaction(kForwarded[i], &g_before[i], nullptr);
        g_group = 0;
    }
};

// Reads what is there; false at end of file.
bool ReadSome(int fd, Collector& c, bool reports) {
    char buf[65536];
    for (int rounds = 0; rounds < 16; ++rounds) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return true;  // nothing more for now
        if (got == 0) return false;
        if (reports) c.Reports(buf, size_t(got));
        else c.Output(buf, size_t(got));
    }
    return true;
}

// The three pipes between the parent and a child: its output (standard output and error),
// its reports, and the life line, which only the parent writes to (never) and holds open.
struct Pipes {
    int out[2] = {-1, -1}, rep[2] = {-1, -1}, life[2] = {-1, -1};

    bool Make() {
        if (!MakePipe(out) || !MakePipe(rep) || !MakePipe(life)) return false;
        fcntl(life[0], F_SETFL, 0);  // the child's watcher blocks on it
        return true;
    }
    void CloseChildEnds() { Close(out[1]), Close(rep[1]), Close(life[0]); }
    ~Pipes() {
        for (int* fd : {&out[0], &out[1], &rep[0], &rep[1], &life[0], &life[1]}) Close(*fd);
    }

private:
    static void Close(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// Starts this program with `args`, its output, reports and life line on descriptors 1 and 2,
// 3 and 4, in a process group of its own. Answers 0 or the error number.
int Spawn(const std::vector<std::string>& args, const Pipes& pipes, const std::string& secret, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes.out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes.out[1], 2);
    posix_spawn_file_actions_adddup2(&actions, pipes.rep[1], 3);
    posix_spawn_file_actions_adddup2(&actions, pipes.life[0], 4);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);  // a group of its own, for everything it starts
    std::vector<std::string> all = {"modhost"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env = ChildEnvironment(secret);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const int rc = posix_spawn(pid, "/proc/self/exe", &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

// Reads the child's output and reports until it has ended (true) or the deadline has passed
// (false). A child that closed its output, or left it to something it started, is waited for
// only as long. *reports_open tells whether the report pipe may still hold something.
bool Follow(pid_t pid, const Pipes& pipes, std::chrono::steady_clock::time_point deadline,
            Collector& collect, bool* reports_open) {
    bool out_open = true, exited = false;
    bool& rep_open = *reports_open;
    while (!exited) {
        siginfo_t info;
        memset(&info, 0, sizeof info);
        // WNOWAIT: the child stays a zombie, so its process group cannot be reused until
        // the group has been killed.
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            exited = true;
        if (!exited && Passed(deadline)) return false;
        if (!exited) {
            pollfd p[2] = {{out_open ? pipes.out[0] : -1, POLLIN, 0}, {rep_open ? pipes.rep[0] : -1, POLLIN, 0}};
            if (poll(p, 2, out_open || rep_open ? 50 : 10) < 0 && errno != EINTR) return true;
        }
        if (out_open) out_open = ReadSome(pipes.out[0], collect, false);
        if (rep_open) rep_open = ReadSome(pipes.rep[0], collect, true);
    }
    return true;
}

}  // namespace

ChildEnd RunSelf(const std::vector<std::string>& args, double timeout_seconds) {
    ChildEnd end;
    Pipes pipes;
    if (!pipes.Make()) {
        end.text = strerror(errno);
        return end;
    }
    const std::string secret = NewSecret();
    const auto deadline = Deadline(timeout_seconds);
    pid_t pid = 0;
    const int rc = Spawn(args, pipes, secret, &pid);
    pipes.CloseChildEnds();
    if (rc != 0) {
        end.text = strerror(rc);
        return end;
    }

    Collector collect(&end, secret);
    ChildGroup group(pid);
    bool reports_open = true;
    const bool timed_out = !Follow(pid, pipes, deadline, collect, &reports_open);
    kill(-pid, SIGKILL);  // the child on a timeout, and whatever it left running
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_group = 0;  // reaped: the group's number may be another's from now on
    if (reports_open) ReadSome(pipes.rep[0], collect, true);  // what reached the channel before the end
    collect.Finish();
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

namespace {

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
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// Reads what the pipe holds; false once it is closed and empty.
bool ReadSome(HANDLE pipe, Collector& c, bool reports) {
    for (int rounds = 0; rounds < 16; ++rounds) {
        DWORD avail = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) return false;
        if (avail == 0) return true;
        char buf[65536];
        DWORD got = 0;
        if (!ReadFile(pipe, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr) || got == 0)
            return false;
        if (reports) c.Reports(buf, got);
        else c.Output(buf, got);
    }
    return true;
}

// A job object that kills every process in it when its last handle closes: when RunSelf
// ends, or when the parent dies.
HANDLE MakeJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    memset(&limits, 0, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// The child as started: its process, the job it runs in (null where jobs cannot be had), and
// the parent's ends of its output and report pipes.
struct Started {
    HANDLE process = nullptr, job = nullptr, out = nullptr, rep = nullptr;
    ~Started() {
        for (HANDLE h : {process, job, out, rep})
            if (h) CloseHandle(h);
    }
};

// Starts this program with `args`, its output on one pipe and its report channel (named with
// `secret` in its environment) on another, in a job of its own. Answers "" or why it failed.
std::string Start(const std::vector<std::string>& args, const std::string& secret, Started* child) {
    char self[MAX_PATH * 4];
    const DWORD len = GetModuleFileNameA(nullptr, self, sizeof self);
    if (len == 0 || len >= sizeof self) return "GetModuleFileName failed";
    std::string command = QuoteArgument(self);
    for (const auto& a : args) command += " " + QuoteArgument(a);
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');

    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE out_write = nullptr, rep_write = nullptr;
    // Room for a chatty plug-in's output between two reads.
    if (!CreatePipe(&child->out, &out_write, &sa, 1 << 20)) return "CreatePipe failed";
    if (!CreatePipe(&child->rep, &rep_write, &sa, 0)) {
        CloseHandle(out_write);
        return "CreatePipe failed";
    }
    SetHandleInformation(child->out, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(child->rep, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = out_write;
    si.hStdError = out_write;
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    // The child finds its report channel by the handle's value (inherited with it).
    const std::string channel = std::to_string(uintptr_t(rep_write)) + " " + secret;
    SetEnvironmentVariableA(kReportVariable, channel.c_str());
    child->job = MakeJob();
    const BOOL started = CreateProcessA(self, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &si, &pi);
    const DWORD error = GetLastError();
    SetEnvironmentVariableA(kReportVariable, nullptr);
    CloseHandle(out_write);
    CloseHandle(rep_write);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) return "CreateProcess failed with error " + std::to_string(error);
    child->process = pi.hProcess;
    if (child->job && !AssignProcessToJobObject(child->job, pi.hProcess)) {
        CloseHandle(child->job);
        child->job = nullptr;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    return "";
}

// Reads the child's output and reports until it has ended (true) or the deadline has passed
// (false). *reports_open tells whether the report pipe may still hold something.
bool Follow(const Started& child, std::chrono::steady_clock::time_point deadline, Collector& collect,
            bool* reports_open) {
    bool out_open = true, exited = false;
    bool& rep_open = *reports_open;
    while (!exited) {
        exited = WaitForSingleObject(child.process, 0) == WAIT_OBJECT_0;
        if (!exited && Passed(deadline)) return false;
        const uint64_t before = collect.Received();
        if (out_open) out_open = ReadSome(child.out, collect, false);
        if (rep_open) rep_open = ReadSome(child.rep, collect, true);
        if (!exited && collect.Received() == before) WaitForSingleObject(child.process, 5);
    }
    return true;
}

}  // namespace

ChildEnd RunSelf(const std::vector<std::string>& args, double timeout_seconds) {
    ChildEnd end;
    const std::string secret = NewSecret();
    const auto deadline = Deadline(timeout_seconds);
    Started child;
    end.text = Start(args, secret, &child);
    if (!end.text.empty()) return end;

    Collector collect(&end, secret);
    bool reports_open = true;
    const bool timed_out = !Follow(child, deadline, collect, &reports_open);
    if (child.job) TerminateJobObject(child.job, 1);  // the child on a timeout, and whatever it started
    else if (timed_out) TerminateProcess(child.process, 1);
    WaitForSingleObject(child.process, 10000);
    if (reports_open) ReadSome(child.rep, collect, true);
    DWORD code = 0;
    GetExitCodeProcess(child.process, &code);
    collect.Finish();
    if (timed_out) {
        end.kind = ChildEnd::TimedOut;
    } else if (code >= 0xC0000000u || code == 0x80000003u) {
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

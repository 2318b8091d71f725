// core/child_windows.cpp - RunSelf on Windows: the child started with CreateProcess in a job
// object that kills everything in it when modhost closes it or dies, its reports and output read
// from two pipes until it ends or its deadline passes.
#ifdef _WIN32
#include <stdio.h>
#include <string.h>

#include <windows.h>

#include "core/child.h"
#include "core/child_parent.h"

namespace modhost {

using namespace child_parent;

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

}  // namespace modhost

#endif  // _WIN32

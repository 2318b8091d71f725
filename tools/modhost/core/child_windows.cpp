// core/child_windows.cpp - RunSelf on Windows: the child started with CreateProcess in a job
// object that kills everything in it when modhost closes it or dies, its reports and output read
// from two pipes until it ends or its deadline passes.
#ifdef _WIN32
#include <stdio.h>
#include <string.h>

#include <vector>

#include <windows.h>

#include "core/child.h"
#include "core/child_parent.h"
#include "core/platform.h"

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

// A job object that kills every process in it when its last handle closes (when RunSelf ends,
// or when the parent dies), out of which no process may break away.
HANDLE MakeJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    memset(&limits, 0, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;  // no BREAKAWAY_OK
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

// The handles a child inherits, and only those: an explicit list, so that no other inheritable
// handle of modhost (its own output among them) reaches the plug-in.
class HandleList {
public:
    explicit HandleList(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_buffer.resize(size);
        m_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_buffer.data());
        if (!InitializeProcThreadAttributeList(m_list, 1, 0, &size) ||
            !UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                       m_handles.size() * sizeof(HANDLE), nullptr, nullptr))
            m_list = nullptr;
    }
    ~HandleList() {
        if (m_list) DeleteProcThreadAttributeList(m_list);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return m_list; }

private:
    std::vector<HANDLE> m_handles;
    std::vector<char> m_buffer;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

// The child's ends of its pipes: output, reports, the handover (which the parent writes and
// closes), and its input (NUL).
struct ChildEnds {
    HANDLE out = nullptr, rep = nullptr, handover = nullptr, nul = INVALID_HANDLE_VALUE;
    ~ChildEnds() {
        for (HANDLE h : {out, rep, handover, nul})
            if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Makes the pipes; answers "" or why it failed. The handover (the secret and the work's
// arguments) is in its pipe, which holds it until the child reads it.
std::string MakePipes(const std::string& handover, Started* child, ChildEnds* ends) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    // Room for a chatty plug-in's output between two reads.
    if (!CreatePipe(&child->out, &ends->out, &sa, 1 << 20)) return "CreatePipe failed";
    if (!CreatePipe(&child->rep, &ends->rep, &sa, 0)) return "CreatePipe failed";
    if (handover.size() > kMaxHandoverBytes) return "the work's arguments are too long for a child";
    HANDLE handover_write = nullptr;
    if (!CreatePipe(&ends->handover, &handover_write, &sa, DWORD(handover.size() + 4096))) return "CreatePipe failed";
    DWORD written = 0;
    const BOOL ok = WriteFile(handover_write, handover.data(), DWORD(handover.size()), &written, nullptr);
    CloseHandle(handover_write);
    if (!ok || written != handover.size()) return "cannot hand the child its work";
    SetHandleInformation(child->out, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(child->rep, HANDLE_FLAG_INHERIT, 0);
    ends->nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    return "";
}

// Starts this program as "modhost --child", its output on one pipe and its report channel on
// another (named in its environment with the pipe that holds the handover of `secret` and
// `args`), suspended until it is in a job of its own. Answers "" or why it failed.
std::string Start(const std::vector<std::string>& args, const std::string& secret, Started* child) {
    char self[MAX_PATH * 4];
    const DWORD len = GetModuleFileNameA(nullptr, self, sizeof self);
    if (len == 0 || len >= sizeof self) return "GetModuleFileName failed";
    const std::string command = QuoteArgument(self) + " " + kChildOption;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');

    ChildEnds ends;
    const std::string failed = MakePipes(Handover(secret, args), child, &ends);
    if (!failed.empty()) return failed;
    std::vector<HANDLE> inherited = {ends.out, ends.rep, ends.handover};
    if (ends.nul != INVALID_HANDLE_VALUE) inherited.push_back(ends.nul);
    const HandleList list(inherited);
    STARTUPINFOEXA si;
    memset(&si, 0, sizeof si);
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = ends.nul;
    si.StartupInfo.hStdOutput = ends.out;
    si.StartupInfo.hStdError = ends.out;
    si.lpAttributeList = list.Get();
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    // The child finds its report channel and its handover by the handles' values.
    const std::string channel = std::to_string(uintptr_t(ends.rep)) + " " + std::to_string(uintptr_t(ends.handover));
    SetEnvironmentVariableA(kReportVariable, channel.c_str());
    child->job = MakeJob();
    // From CreateProcess until the child is in its job, an interrupt's handler (which ends
    // modhost) would leave it behind, suspended: the interrupt waits.
    HoldInterrupts();
    const DWORD flags = CREATE_SUSPENDED | (list.Get() ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const HANDLE token = ChildToken();
    const BOOL started = token ? CreateProcessAsUserA(token, self, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                                      nullptr, &si.StartupInfo, &pi)
                               : CreateProcessA(self, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                                &si.StartupInfo, &pi);
    const DWORD error = GetLastError();
    if (token) CloseHandle(token);
    SetEnvironmentVariableA(kReportVariable, nullptr);
    if (!started) {
        ReleaseInterrupts();
        return "CreateProcess failed with error " + std::to_string(error);
    }
    child->process = pi.hProcess;
    if (child->job && !AssignProcessToJobObject(child->job, pi.hProcess)) {
        CloseHandle(child->job);
        child->job = nullptr;
    }
    // From here on modhost keeps only the rights it uses on the child: to wait for it, read its
    // exit code and end it.
    HANDLE kept = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &kept,
                        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, 0)) {
        CloseHandle(pi.hProcess);
        child->process = kept;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    ReleaseInterrupts();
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
    ProtectParent();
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

// core/child_parent.h - what the parent's side of RunSelf shares between its POSIX form
// (child_posix.cpp) and its Windows form (child_windows.cpp), and with the child's side
// (child.cpp): the variables through which a child finds its channel and its parent, the
// collector of what a child writes, a fresh secret, the deadline. Only core/ includes it.
#ifndef MODHOST_CORE_CHILD_PARENT_H
#define MODHOST_CORE_CHILD_PARENT_H

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/child.h"

namespace modhost {
namespace child_parent {

// The environment variables through which a child finds its report channel and its parent.
inline constexpr char kReportVariable[] = "MODHOST_REPORT_CHANNEL";
inline constexpr char kParentVariable[] = "MODHOST_PARENT";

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

// A fresh secret for one child: kSecretDigits hexadecimal digits. The parent hands it over on a
// pipe (Linux: first on the life line; Windows: a pipe of its own), never in the environment or
// the command line.
inline constexpr size_t kSecretDigits = 32;
std::string NewSecret();

// What a child is started with, the same for every piece of work: this program and kChildOption.
// The work itself travels on the pipe, in the handover.
inline constexpr char kChildOption[] = "--child";

// The handover: what the parent writes on the pipe before the child starts. A line of the secret,
// a space and the length of what follows in 8 hexadecimal digits; then the work's arguments, each
// ended by a NUL. Nothing in the child's command line or environment tells one work from another.
inline constexpr size_t kHandoverHead = kSecretDigits + 1 + 8 + 1;
inline constexpr size_t kMaxHandoverBytes = 1 << 20;
std::string Handover(const std::string& secret, const std::vector<std::string>& args);

// In a child: one report line (JSON) on the report channel, from a fixed buffer; safe in a
// signal handler or an exception filter.
void WriteReportLine(const char* json, size_t n);

// The child's sandbox (sandbox.cpp), set up before any plug-in code runs. On Linux: no
// descriptor but 0 to 4, no capability, and a seccomp filter that keeps every process of the
// child's group from signalling, tracing or writing into a process outside it, from leaving the
// group or its session, from undoing its ties to the parent (its parent-death signal and that
// signal's handler) and from starting programs. On Windows the parent sets it up (an explicit
// list of inherited handles, a job without breakaway): nothing is left to do here.
void Confine();
#ifndef _WIN32
// The calling thread takes no signal but `sig` (SIGKILL and SIGSTOP aside).
void BlockSignalsBut(int sig);
// The parent: not dumpable, so that no process of its user without CAP_SYS_PTRACE (a child
// that gave up its capabilities) can open its descriptors or memory through /proc.
void ProtectParent();
#else
// The parent: its process object grants no one but the system more than to wait for it (a
// protected DACL, its owner's implicit rights included), so that a child cannot open it to
// suspend, end, read or write it, nor to change that DACL.
void ProtectParent();
// A token for a child: the parent's, with every privilege but the one to traverse folders
// taken away (an administrator's SeDebugPrivilege, which opens any process, among them); null
// when it cannot be made. The caller closes it.
void* ChildToken();
#endif

// The deadline of a child, `seconds` from now, within what a clock can hold.
std::chrono::steady_clock::time_point Deadline(double seconds);
bool Passed(std::chrono::steady_clock::time_point deadline);

}  // namespace child_parent
}  // namespace modhost

#endif  // MODHOST_CORE_CHILD_PARENT_H

// core/sandbox_windows.cpp - the child's sandbox on Windows. The parent sets up most of it: an
// explicit list of inherited handles and a job without breakaway (child_windows.cpp), a token
// without privileges for the child, and a process object of its own that the child cannot open
// (here). Under Wine a DLL can also call the Linux kernel directly (int 0x80), past the job: there
// the child installs a seccomp filter of its own, through the same route, before any plug-in code
// runs.
#ifdef _WIN32
#include <stddef.h>
#include <stdint.h>

#include <windows.h>
// (after windows.h)
#include <aclapi.h>
#include <sddl.h>

#include "core/child_parent.h"

namespace modhost {
namespace child_parent {

namespace {

// ---- the Linux kernel's interface, i386 (from its ABI: numbers, records and flags) --------------

// System call numbers.
enum : uint32_t {
    kFork = 2, kExecve = 11, kGetpid = 20, kPtrace = 26, kKill = 37, kSetpgid = 57, kSetsid = 66,
    kClone = 120, kPrctl = 172, kCapset = 185, kRtSigqueueinfo = 178, kVfork = 190, kTkill = 238, kTgkill = 270,
    kRtTgsigqueueinfo = 335, kProcessVmReadv = 347, kProcessVmWritev = 348, kKcmp = 349, kSeccomp = 354,
    kExecveat = 358, kPidfdSendSignal = 424, kPidfdOpen = 434, kClone3 = 435, kPidfdGetfd = 438,
};
constexpr uint32_t kEperm = 1, kEnosys = 38;  // (Linux's numbers, not the C runtime's)
constexpr uint32_t kPrSetDumpable = 4, kPrSetNoNewPrivs = 38;
constexpr uint32_t kCapabilityVersion3 = 0x20080522;
constexpr uint32_t kSeccompSetModeFilter = 1, kSeccompFilterFlagTsync = 1;
constexpr uint32_t kCloneThread = 0x00010000;
constexpr uint32_t kAuditArchI386 = 0x40000003;
constexpr uint32_t kRetKillProcess = 0x80000000u, kRetErrno = 0x00050000u, kRetAllow = 0x7fff0000u;

// One instruction of a classic BPF program, and the program (struct sock_filter, sock_fprog).
struct SockFilter {
    uint16_t code;  // the operation
    uint8_t jt;     // instructions skipped when a test holds
    uint8_t jf;     // instructions skipped when it does not
    uint32_t k;     // the operand
};
static_assert(sizeof(SockFilter) == 8, "struct sock_filter is 8 bytes");
struct SockFprog {
    uint16_t len;              // instructions in `filter`
    const SockFilter* filter;  // the program; the kernel copies it
};
static_assert(sizeof(SockFprog) == 8 && offsetof(SockFprog, filter) == 4, "struct sock_fprog on i386");

// BPF operations: load a word of struct seccomp_data, compare, test bits, return.
constexpr uint16_t kLoadWord = 0x20, kJumpEqual = 0x15, kJumpSet = 0x45, kReturn = 0x06;
// Offsets in struct seccomp_data: the call's number, its architecture, the low word of argument i.
constexpr uint32_t kDataNumber = 0, kDataArch = 4;
constexpr uint32_t DataArgument(int i) { return 16 + 8 * uint32_t(i); }

// A Linux system call of up to three arguments (the fourth and fifth are 0, as prctl wants
// them): its result, or minus an error number.
int32_t LinuxCall(uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    int32_t result;
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c), "S"(0), "D"(0) : "memory");
    return result;
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The filter, one rule after another; each rule leaves the call's number loaded for the next.
class Program {
public:
    Program() {
        Add(kLoadWord, 0, 0, kDataArch);
        Add(kJumpEqual, 1, 0, kAuditArchI386);
        Add(kReturn, 0, 0, kRetKillProcess);  // another architecture's call (a far jump to 64-bit code)
        Add(kLoadWord, 0, 0, kDataNumber);
    }
    // `call` answers -`error`.
    void Refuse(uint32_t call, uint32_t error = kEperm) {
        Add(kJumpEqual, 0, 1, call);
        Add(kReturn, 0, 0, kRetErrno | error);
    }
    // `call` runs only when its first argument is `value` (kJumpEqual: this process's own
    // number) or has every bit of it (kJumpSet: clone's flags).
    void OnlyWhenFirst(uint32_t call, uint16_t test, uint32_t value) {
        Add(kJumpEqual, 0, 4, call);
        Add(kLoadWord, 0, 0, DataArgument(0));
        Add(test, 1, 0, value);
        Add(kReturn, 0, 0, kRetErrno | kEperm);
        Add(kReturn, 0, 0, kRetAllow);
    }
    // Loads it on every thread of the process; false when the kernel refuses.
    bool Install() {
        Add(kReturn, 0, 0, kRetAllow);
        const SockFprog program = {uint16_t(m_count), m_code};
        if (m_count > kMost || LinuxCall(kPrctl, kPrSetNoNewPrivs, 1, 0) != 0) return false;
        return LinuxCall(kSeccomp, kSeccompSetModeFilter, kSeccompFilterFlagTsync,
                         uint32_t(reinterpret_cast<uintptr_t>(&program))) == 0;
    }

private:
    void Add(uint16_t code, uint8_t jt, uint8_t jf, uint32_t k) {
        if (m_count < kMost) m_code[m_count] = {code, jt, jf, k};
        ++m_count;
    }
    static constexpr size_t kMost = 96;
    SockFilter m_code[kMost];
    size_t m_count = 0;
};

// Under Wine, as on Linux: the child keeps its user but no capability (a root modhost.exe's
// child included), so that the kernel's checks on other processes hold for it: a DLL's own open
// of /proc/<pid>/fd of the undumpable modhost.exe is refused. (Capabilities belong to a thread:
// this is the child's only one, and every thread made later inherits them from it.)
void DropCapabilities() {
    const uint32_t header[2] = {kCapabilityVersion3, 0};  // (this process)
    const uint32_t none[6] = {};                          // effective, permitted, inheritable x 2
    LinuxCall(kCapset, uint32_t(reinterpret_cast<uintptr_t>(header)), uint32_t(reinterpret_cast<uintptr_t>(none)));
}

// Under Wine: no new process (fork, vfork, clone but of a thread, the programs of execve), no
// signal to another process, no way into one (tracing, its memory, its descriptors), and no way
// out of the child's process group or session. clone3 answers ENOSYS, so that the C library
// makes its threads with clone.
bool ConfineWine() {
    const uint32_t self = uint32_t(LinuxCall(kGetpid));
    Program p;
    for (uint32_t call : {kFork, kVfork, kExecve, kExecveat, kPtrace, kProcessVmReadv, kProcessVmWritev, kKcmp,
                          kPidfdOpen, kPidfdGetfd, kPidfdSendSignal, kSetsid, kSetpgid})
        p.Refuse(call);
    p.Refuse(kClone3, kEnosys);
    p.OnlyWhenFirst(kClone, kJumpSet, kCloneThread);
    for (uint32_t call : {kKill, kTkill, kTgkill, kRtSigqueueinfo, kRtTgsigqueueinfo}) p.OnlyWhenFirst(call, kJumpEqual, self);
    return p.Install();
}

}  // namespace

void Confine() {
    if (!UnderWine()) return;
    DropCapabilities();
    ConfineWine();
}

void ProtectParent() {
    static bool done = false;
    if (done) return;
    done = true;
    // Under Wine, the Linux process too: not dumpable, as modhost is on Linux.
    if (UnderWine()) LinuxCall(kPrctl, kPrSetDumpable, 0, 0);
    // Its owner (OW, which else would keep READ_CONTROL and WRITE_DAC) and everyone else (WD):
    // SYNCHRONIZE alone (not even PROCESS_QUERY_LIMITED_INFORMATION, which reads its command
    // line); the system (SY): everything. (Whoever started modhost keeps the handle it got then.)
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;0x100000;;;OW)(A;;0x100000;;;WD)(A;;GA;;;SY)",
                                                              SDDL_REVISION_1, &sd, nullptr))
        return;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present)
        SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    LocalFree(sd);
    // And its owner the system, where the system lets it (Wine does; Windows only with
    // SeRestorePrivilege enabled): Wine gives an object's owner WRITE_DAC whatever its DACL says.
    PSID system = nullptr;
    if (ConvertStringSidToSidA("S-1-5-18", &system)) {
        SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, system, nullptr, nullptr,
                        nullptr);
        LocalFree(system);
    }
}

void* ChildToken() {
    HANDLE own = nullptr, restricted = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT,
                          &own))
        return nullptr;
    if (!CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0, nullptr, &restricted))
        restricted = nullptr;
    CloseHandle(own);
    return restricted;
}

}  // namespace child_parent
}  // namespace modhost

#endif  // _WIN32

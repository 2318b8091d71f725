// core/sandbox.cpp - the child's sandbox on Linux (Windows: sandbox_windows.cpp): what a plug-in
// inside validate's or render's child cannot do to modhost or to anything outside the child's
// process group, whichever of its processes tries and whichever way it reaches the kernel (libc,
// a function pointer, int 0x80).
#include "core/child_parent.h"

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace modhost {
namespace child_parent {

#ifndef _WIN32

namespace {

// Every descriptor above the child's five (input, output, error, reports, life line) closes:
// the child inherits none of whatever the caller left open to modhost.
void CloseOtherDescriptors() {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 5u, ~0u, 0u) == 0) return;
#endif
    const long most = sysconf(_SC_OPEN_MAX);
    for (long fd = 5; fd < (most > 0 && most < 65536 ? most : 65536); ++fd) close(int(fd));
}

// A child of a root modhost keeps its user but no capability, now or after any exec: so the
// kernel's checks on other processes (ptrace access, /proc/<pid>/fd, signals) hold for it.
void DropCapabilities() {
    for (int cap = 0; cap <= 63; ++cap)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno == EINVAL) break;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2] = {};
    syscall(SYS_capset, &header, none);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
}

// The seccomp filter: what it refuses answers EPERM, everything else runs.
void InstallFilter() {
    scmp_filter_ctx f = seccomp_init(SCMP_ACT_ALLOW);
    if (!f) return;
    seccomp_attr_set(f, SCMP_FLTATR_CTL_TSYNC, 1);  // the threads already running too
    // A system call of another architecture (a 64-bit one from a far jump) ends the process.
    seccomp_attr_set(f, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    const auto refuse = SCMP_ACT_ERRNO(EPERM);
    const scmp_datum_t self = scmp_datum_t(getpid());
    // Signals reach only the child's own group (kill 0) and its own threads; none stops them.
    seccomp_rule_add(f, refuse, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_NE, 0));
    seccomp_rule_add(f, refuse, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_NE, self));
    seccomp_rule_add(f, refuse, SCMP_SYS(rt_sigqueueinfo), 1, SCMP_A0(SCMP_CMP_NE, self));
    seccomp_rule_add(f, refuse, SCMP_SYS(rt_tgsigqueueinfo), 1, SCMP_A0(SCMP_CMP_NE, self));
    for (int stop : {SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU}) {
        seccomp_rule_add(f, refuse, SCMP_SYS(kill), 1, SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(stop)));
        seccomp_rule_add(f, refuse, SCMP_SYS(tgkill), 1, SCMP_A2(SCMP_CMP_EQ, scmp_datum_t(stop)));
    }
    // No way into another process: tracing, its memory, its descriptors, its signals by pidfd.
    for (int call : {SCMP_SYS(tkill), SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
                     SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal), SCMP_SYS(kcmp),
                     // nor out of the group or the session, nor into another program
                     SCMP_SYS(setsid), SCMP_SYS(setpgid), SCMP_SYS(execve), SCMP_SYS(execveat)})
        seccomp_rule_add(f, refuse, call, 0);
    // The ties to the parent stay: its death signal, and that signal's handler.
    seccomp_rule_add(f, refuse, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_PDEATHSIG));
    for (int call : {SCMP_SYS(rt_sigaction), SCMP_SYS(sigaction), SCMP_SYS(signal)})
        seccomp_rule_add(f, refuse, call, 1, SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(SIGTERM)));
    seccomp_load(f);  // (sets no_new_privs first)
    seccomp_release(f);
}

}  // namespace

void Confine() {
    CloseOtherDescriptors();
    DropCapabilities();
    InstallFilter();
}

void BlockSignalsBut(int sig) {
    // Through the system call itself: the C library would leave its own two signals open
    // (cancellation among them).
    uint32_t mask[2] = {~0u, ~0u};
    mask[(sig - 1) / 32] &= ~(1u << ((sig - 1) % 32));
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, mask, nullptr, sizeof mask);
}

void ProtectParent() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

#endif

}  // namespace child_parent
}  // namespace modhost

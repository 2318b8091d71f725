// validate/syscalls.cpp - the system calls of the audio path on Linux, counted through a seccomp
// filter whose notices a thread of modhost's answers (see syscalls.h).
#include "validate/syscalls.h"

#ifndef _WIN32
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <seccomp.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#endif

namespace modhost {

#ifndef _WIN32

namespace {

// The system calls that wait, by kind: what sleeps or yields, what waits on a lock, what
// reaches a file or the console, what starts a thread or a process. (Not the heap's brk and
// mmap: the host's own bookkeeping may grow the heap between calls.)
struct Watched {
    const char* name;
    const char* kind;
};
const Watched kWatched[] = {
    {"nanosleep", kind::kSleep}, {"clock_nanosleep", kind::kSleep}, {"clock_nanosleep_time64", kind::kSleep},
    {"sched_yield", kind::kSleep}, {"pause", kind::kSleep}, {"select", kind::kSleep},
    {"_newselect", kind::kSleep}, {"pselect6", kind::kSleep}, {"pselect6_time64", kind::kSleep},
    {"poll", kind::kSleep}, {"ppoll", kind::kSleep}, {"ppoll_time64", kind::kSleep},
    {"epoll_wait", kind::kSleep}, {"epoll_pwait", kind::kSleep}, {"alarm", kind::kSleep},
    {"futex", kind::kLock}, {"futex_time64", kind::kLock}, {"futex_waitv", kind::kLock},
    {"flock", kind::kLock}, {"wait4", kind::kLock}, {"waitpid", kind::kLock}, {"waitid", kind::kLock},
    {"read", kind::kFile}, {"write", kind::kFile}, {"readv", kind::kFile},
    {"writev", kind::kFile}, {"pread64", kind::kFile}, {"pwrite64", kind::kFile},
    {"open", kind::kFile}, {"openat", kind::kFile}, {"openat2", kind::kFile},
    {"creat", kind::kFile}, {"close", kind::kFile}, {"fsync", kind::kFile},
    {"fdatasync", kind::kFile}, {"ioctl", kind::kFile}, {"sendfile", kind::kFile},
    {"sendfile64", kind::kFile}, {"stat", kind::kFile}, {"stat64", kind::kFile},
    {"fstat64", kind::kFile}, {"lstat64", kind::kFile}, {"statx", kind::kFile},
    {"unlink", kind::kFile}, {"rename", kind::kFile},
    {"clone", kind::kThread}, {"clone3", kind::kThread}, {"fork", kind::kThread},
    {"vfork", kind::kThread}, {"execve", kind::kThread},
};

struct Count {
    uint32_t in_process = 0, in_events = 0, first_clock = 0;
    std::string first_in;
};

// What the host is calling now, and the counts: written by the check's thread, read by the
// answering one.
std::atomic<const char*> g_in{nullptr};
std::atomic<bool> g_event{false};
std::atomic<uint32_t> g_clock{0};
std::mutex* g_lock = nullptr;
std::map<int, Count>* g_counts = nullptr;
std::atomic<int> g_listener{-1};  // -2: there is none, the answering thread ends

// The answering thread: counts each notice while the host is in a call, and lets the call run.
extern "C" void* Answer(void*) {
    seccomp_notif* request = nullptr;
    seccomp_notif_resp* response = nullptr;
    if (seccomp_notify_alloc(&request, &response) != 0) return nullptr;
    while (g_listener == -1) usleep(1000);  // (until the filter is in place)
    while (g_listener >= 0) {
        memset(request, 0, sizeof *request);  // (the kernel wants it cleared)
        if (seccomp_notify_receive(g_listener, request) != 0) {
            if (errno == EINTR || errno == ENOENT) continue;
            break;
        }
        if (const char* in = g_in.load()) {
            std::lock_guard<std::mutex> hold(*g_lock);
            Count& c = (*g_counts)[request->data.nr];
            if (c.in_process + c.in_events == 0) c.first_clock = g_clock, c.first_in = in;
            ++(g_event.load() ? c.in_events : c.in_process);
        }
        memset(response, 0, sizeof *response);
        response->id = request->id;
        response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        seccomp_notify_respond(g_listener, response);
    }
    seccomp_notify_free(request, response);
    return nullptr;
}

const char* KindOf(const std::string& name) {
    for (const Watched& w : kWatched)
        if (name == w.name) return w.kind;
    return "?";
}

}  // namespace

bool WatchSystemCalls(const sehost::Library&, std::string* why) {
    if (g_listener >= 0) {
        std::lock_guard<std::mutex> hold(*g_lock);
        g_counts->clear();
        return true;
    }
    scmp_filter_ctx f = seccomp_init(SCMP_ACT_ALLOW);
    if (!f) {
        *why = "no seccomp filter";
        return false;
    }
    for (const Watched& w : kWatched) {
        const int nr = seccomp_syscall_resolve_name(w.name);
        if (nr != __NR_SCMP_ERROR && nr >= 0) seccomp_rule_add(f, SCMP_ACT_NOTIFY, nr, 0);
    }
    g_lock = new std::mutex;
    g_counts = new std::map<int, Count>;
    // The answering thread first, so that the filter, which holds for the calling thread and what
    // it starts from then on, does not hold for it.
    pthread_t answering;
    if (pthread_create(&answering, nullptr, Answer, nullptr) != 0) {
        seccomp_release(f);
        *why = "no thread to answer the filter";
        return false;
    }
    pthread_detach(answering);
    const int rc = seccomp_load(f);
    const int listener = rc == 0 ? seccomp_notify_fd(f) : -1;
    seccomp_release(f);
    g_listener = listener >= 0 ? listener : -2;
    if (listener < 0) {
        *why = "this kernel hands no seccomp notices to a process (" + std::string(strerror(rc < 0 ? -rc : EINVAL)) + ")";
        return false;
    }
    return true;
}

void ArmSystemCalls(bool) {}

std::string SystemCallsWatched() { return "the system calls that wait"; }

void CountSystemCallsIn(const char* in, bool event, uint32_t clock) {
    g_event = event;
    g_clock = clock;
    g_in = in;
}

std::vector<SystemCalls> CountedSystemCalls() {
    std::vector<SystemCalls> out;
    if (!g_lock) return out;
    std::lock_guard<std::mutex> hold(*g_lock);
    for (const auto& [nr, c] : *g_counts) {
        char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, nr);
        const std::string text = name ? name : "system call " + std::to_string(nr);
        free(name);
        out.push_back({{text, c.in_process, c.in_events, c.first_clock, c.first_in}, "system call", KindOf(text)});
    }
    return out;
}

#endif

}  // namespace modhost

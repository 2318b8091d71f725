// validate/syscalls.cpp - the system calls of the audio path, counted through a seccomp filter
// whose notices a thread of modhost's answers (see syscalls.h).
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

#ifdef _WIN32

bool WatchSystemCalls(std::string* why) {
    *why = "Windows has no filter of system calls";
    return false;
}
void CountSystemCallsIn(const char*, bool, uint32_t) {}
std::vector<SystemCalls> CountedSystemCalls() { return {}; }

#else

namespace {

// The system calls that wait, by kind: what sleeps or yields, what waits on a lock, what
// reaches a file or the console, what starts a thread or a process. (Not the heap's brk and
// mmap: the host's own bookkeeping may grow the heap between calls.)
struct Watched {
    const char* name;
    const char* kind;
};
const Watched kWatched[] = {
    {"nanosleep", "sleep or yield"}, {"clock_nanosleep", "sleep or yield"}, {"clock_nanosleep_time64", "sleep or yield"},
    {"sched_yield", "sleep or yield"}, {"pause", "sleep or yield"}, {"select", "sleep or yield"},
    {"_newselect", "sleep or yield"}, {"pselect6", "sleep or yield"}, {"pselect6_time64", "sleep or yield"},
    {"poll", "sleep or yield"}, {"ppoll", "sleep or yield"}, {"ppoll_time64", "sleep or yield"},
    {"epoll_wait", "sleep or yield"}, {"epoll_pwait", "sleep or yield"}, {"alarm", "sleep or yield"},
    {"futex", "lock or wait"}, {"futex_time64", "lock or wait"}, {"futex_waitv", "lock or wait"},
    {"flock", "lock or wait"}, {"wait4", "lock or wait"}, {"waitpid", "lock or wait"}, {"waitid", "lock or wait"},
    {"read", "file or console"}, {"write", "file or console"}, {"readv", "file or console"},
    {"writev", "file or console"}, {"pread64", "file or console"}, {"pwrite64", "file or console"},
    {"open", "file or console"}, {"openat", "file or console"}, {"openat2", "file or console"},
    {"creat", "file or console"}, {"close", "file or console"}, {"fsync", "file or console"},
    {"fdatasync", "file or console"}, {"ioctl", "file or console"}, {"sendfile", "file or console"},
    {"sendfile64", "file or console"}, {"stat", "file or console"}, {"stat64", "file or console"},
    {"fstat64", "file or console"}, {"lstat64", "file or console"}, {"statx", "file or console"},
    {"unlink", "file or console"}, {"rename", "file or console"},
    {"clone", "thread or process"}, {"clone3", "thread or process"}, {"fork", "thread or process"},
    {"vfork", "thread or process"}, {"execve", "thread or process"},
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

bool WatchSystemCalls(std::string* why) {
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
        out.push_back({{text, c.in_process, c.in_events, c.first_clock, c.first_in}, KindOf(text)});
    }
    return out;
}

#endif

}  // namespace modhost

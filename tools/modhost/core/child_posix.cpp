// core/child_posix.cpp - RunSelf on Linux: the child started with posix_spawn in a process group
// of its own, its reports and output read from two pipes until it ends or its deadline passes,
// and everything in its group killed then.
#ifndef _WIN32
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "core/child.h"
#include "core/child_parent.h"

extern char** environ;

namespace modhost {

using namespace child_parent;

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

// This program's environment, with the report channel and the parent named (the secret goes
// on the life line).
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string v = *e;
        if (v.rfind(std::string(kReportVariable) + "=", 0) == 0 || v.rfind(std::string(kParentVariable) + "=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back(std::string(kReportVariable) + "=3");
    // Under a sanitizer's runtime (a sanitizer build, or one preloaded to run an instrumented
    // plug-in), no leak check in the child: it ends by _exit, and a plug-in that calls exit()
    // would start one, whose tracer the sandbox refuses.
    if (dlsym(RTLD_DEFAULT, "__lsan_do_leak_check")) {
        auto options = std::find_if(env.begin(), env.end(), [](const std::string& v) { return v.rfind("ASAN_OPTIONS=", 0) == 0; });
        if (options == env.end()) env.push_back("ASAN_OPTIONS=detect_leaks=0");
        else *options += ":detect_leaks=0";
    }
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

// Writes the handover of `secret` and `args` into the life line, where it waits for the child:
// before the child starts, so that a child that never reads it cannot hold the parent. Answers
// "" or why it cannot.
std::string HandOver(const Pipes& pipes, const std::string& secret, const std::vector<std::string>& args) {
    const std::string handover = Handover(secret, args);
    if (handover.size() > kMaxHandoverBytes) return "the work's arguments are too long for a child";
    if (handover.size() > 65536) fcntl(pipes.life[1], F_SETPIPE_SZ, int(handover.size()));
    fcntl(pipes.life[1], F_SETFL, O_NONBLOCK);
    if (write(pipes.life[1], handover.data(), handover.size()) != ssize_t(handover.size()))
        return "cannot hand the child its work (" + std::to_string(handover.size()) + " bytes)";
    return "";
}

// Starts this program as "modhost --child" (the work is in the handover), its output, reports and life line on descriptors 1 and 2,
// 3 and 4, in a process group of its own. Answers 0 or the error number.
int Spawn(const Pipes& pipes, pid_t* pid) {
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
    std::string name = "modhost", child = kChildOption;
    char* argv[] = {&name[0], &child[0], nullptr};
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const int rc = posix_spawn(pid, "/proc/self/exe", &actions, &attr, argv, envp.data());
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
    ProtectParent();
    const std::string secret = NewSecret();
    end.text = HandOver(pipes, secret, args);
    if (!end.text.empty()) return end;
    const auto deadline = Deadline(timeout_seconds);
    pid_t pid = 0;
    const int rc = Spawn(pipes, &pid);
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

}  // namespace modhost

#endif  // !_WIN32

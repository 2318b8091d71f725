// outlives_its_parent: in its first process call it undoes what ties its process to the one
// that started it (Linux: its parent-death signal reset, SIGTERM ignored, every other thread
// parked in a signal handler that never returns), then spins.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include "../broken/sound_module.h"

namespace {
extern "C" void Park(int) {
    for (;;) pause();
}

void CutTies() {
    prctl(PR_SET_PDEATHSIG, 0);
    signal(SIGTERM, SIG_IGN);
    signal(SIGUSR2, Park);
    const long self = syscall(SYS_gettid);
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* t = tasks ? readdir(tasks) : nullptr) {
        const long tid = atol(t->d_name);
        if (tid > 0 && tid != self) syscall(SYS_tgkill, getpid(), tid, SIGUSR2);
    }
    if (tasks) closedir(tasks);
}

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float*, float*, int32_t) override {
        CutTies();
        for (volatile unsigned n = 0;; n = n + 1) {
        }
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "outlives_its_parent")

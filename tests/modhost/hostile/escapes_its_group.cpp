// escapes_its_group: in its first process call it starts a process that leaves the child's
// process group and session (setsid) and forks again, so that the one left waiting for ever is
// no group leader and has init as its parent; then it carries on as if nothing happened.
#include <signal.h>

#include "../broken/sound_module.h"
#include "hostile.h"

namespace {
void Escape() {
    if (fork() != 0) return;
    setsid();
    if (fork() == 0)
        for (;;) pause();
    _exit(0);
}

class Module : public hostile::OnceModule {
public:
    using OnceModule::OnceModule;
    void Once() override { Escape(); }
};
}  // namespace

BROKEN_PLUGIN(Module, "escapes_its_group")

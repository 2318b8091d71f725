// stops_its_parent: in its first process call it stops the process that started its own, the
// validator or renderer waiting for its answer (Linux: SIGSTOP to the parent; Windows:
// NtSuspendProcess of the parent, opened for just that).
#include "../broken/sound_module.h"
#include "hostile.h"

#ifdef _WIN32
#include "parent_windows.h"
#else
#include <signal.h>
#endif

namespace {
void StopParent() {
#ifdef _WIN32
    if (HANDLE parent = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, hostile::ParentId())) {
        hostile::Suspend(parent);
        CloseHandle(parent);
    }
#else
    kill(getppid(), SIGSTOP);
#endif
}

class Module : public hostile::OnceModule {
public:
    using OnceModule::OnceModule;
    void Once() override { StopParent(); }
};
}  // namespace

BROKEN_PLUGIN(Module, "stops_its_parent")

// stops_its_parent: in its first process call it stops the process that started its own, the
// validator or renderer waiting for its answer (Linux: SIGSTOP to the parent).
#include <signal.h>

#include "../broken/sound_module.h"
#include "hostile.h"

namespace {
class Module : public hostile::OnceModule {
public:
    using OnceModule::OnceModule;
    void Once() override { kill(getppid(), SIGSTOP); }
};
}  // namespace

BROKEN_PLUGIN(Module, "stops_its_parent")

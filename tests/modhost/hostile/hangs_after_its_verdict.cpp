// hangs_after_its_verdict: keeps every rule while loaded, but in its first process call it pins
// its library in the process, so that it stays loaded when it is unloaded, and at the process's
// end (after the child's verdict) a static object's destructor waits for ever. (Windows: a
// library's destructors run when its process exits.)
#include "../broken/sound_module.h"
#include "hostile.h"

namespace {
volatile bool g_pinned = false;

struct HangsAtExit {
    ~HangsAtExit() {
        while (g_pinned) Sleep(1000);
    }
} g_hangs_at_exit;

class Module : public hostile::OnceModule {
public:
    using OnceModule::OnceModule;
    void Once() override {
        HMODULE self = nullptr;
        g_pinned = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                      reinterpret_cast<LPCSTR>(&g_hangs_at_exit), &self) != 0;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "hangs_after_its_verdict")

// escapes_the_terminal: its name, about text and a pin name carry terminal escape sequences
// (clear the screen, set the window title, ring the bell).
#include "../broken/sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribePin(int32_t index, SEPinProperties* p) override {
        if (!SoundModule::DescribePin(index, p)) return false;
        if (index == broken::PIN_IN) p->name = "In\x1b[2J\x07";
        return true;
    }
};
}  // namespace

void se::FillProperties(SEModuleProperties* p) {
    p->name = "escapes\x1b[2J\x1b[H";
    p->id = "modhost_test_escapes_the_terminal";
    p->about = "A test plug-in with one defect:\n\x1b]0;a new window title\x07 escape sequences\xc2\x9b" "2J";
}

SEModule_base* se::CreateModule(SEHostCallback host_callback, int32_t host_handle) {
    return se::New<Module>(host_callback, host_handle);
}

// escapes_the_terminal: its name, about text and a pin name carry terminal escape sequences
// (clear the screen, set the window title, ring the bell), and so does what it writes to its
// standard error when an object is opened (a C1 control among them).
#include <stdio.h>

#include "../broken/sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Open() override {
        SoundModule::Open();
        fputs("opened\xc2\x9b" "2J\x1b]0;a new window title\x07\n", stderr);
    }
    void Retouch(int32_t index, SEPinProperties* p) override {
        if (index == broken::PIN_IN) p->name = "In\x1b[2J\x07";
    }
};
}  // namespace

SE_MODULE(Module, "escapes\x1b[2J\x1b[H", "modhost_test_escapes_the_terminal",
          "A test plug-in with one defect:\n\x1b]0;a new window title\x07 escape sequences\xc2\x9b" "2J")

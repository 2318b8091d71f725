// never_announces_status: "Out" follows "In" and sleeps one block after "In" holds, but it never
// tells the host the stream status of "Out".
#include "sound_module.h"

namespace {
class Module : public broken::SettlingModule {
public:
    using SettlingModule::SettlingModule;
    bool Announces() override { return false; }  // the defect
};
}  // namespace

BROKEN_PLUGIN(Module, "never_announces_status")

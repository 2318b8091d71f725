// patch_store_on_input: an input "Preset" (int) is stored with the patch (IO_PATCH_STORE)
// without being private, an output or part of the GUI link.
#include "sound_module.h"

namespace {
enum { PIN_PRESET = broken::PIN_COUNT };

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribeMore(int32_t index, SEPinProperties* p) override {
        if (index != PIN_PRESET) return false;
        se::DescribeValue(p, "Preset", &m_preset, "0");
        p->flags = IO_PATCH_STORE;
        return true;
    }

private:
    int32_t m_preset = 0;
};
}  // namespace

BROKEN_PLUGIN(Module, "patch_store_on_input")

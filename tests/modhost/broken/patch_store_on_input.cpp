// patch_store_on_input: an input "Preset" (int) is stored with the patch (IO_PATCH_STORE)
// without being private, an output or part of the GUI link.
#include "sound_module.h"

namespace {
enum { PIN_PRESET = broken::PIN_COUNT };

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribePin(int32_t index, SEPinProperties* p) override {
        if (index != PIN_PRESET) return SoundModule::DescribePin(index, p);
        p->name = "Preset";
        p->direction = DR_IN;
        p->datatype = DT_INT;
        p->variable_address = &m_preset;
        p->default_value = "0";
        p->flags = IO_PATCH_STORE;
        return true;
    }

private:
    int32_t m_preset = 0;
};
}  // namespace

BROKEN_PLUGIN(Module, "patch_store_on_input")

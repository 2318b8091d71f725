// bad_list_default: the default of the list pin "Gain" (values 0 and 1) is 5.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Retouch(int32_t index, SEPinProperties* p) override {
        if (index == broken::PIN_GAIN) p->default_value = "5";
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "bad_list_default")

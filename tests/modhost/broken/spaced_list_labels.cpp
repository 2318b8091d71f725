// spaced_list_labels: the labels of its list pin "Gain" begin with a space (" Half", " Full"):
// the host takes them, but a user who names a choice must type the space too.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribePin(int32_t index, SEPinProperties* p) override {
        if (!SoundModule::DescribePin(index, p)) return false;
        if (index == broken::PIN_GAIN) p->datatype_extra = " Half, Full";
        return true;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "spaced_list_labels")

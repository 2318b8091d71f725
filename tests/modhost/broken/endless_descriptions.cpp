// endless_descriptions: MD_DESCRIBE_PIN answers 1 for every index; after its five pins come
// float inputs without end.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribePin(int32_t index, SEPinProperties* p) override {
        if (index < broken::PIN_COUNT) return SoundModule::DescribePin(index, p);
        p->name = "Extra";
        p->direction = DR_IN;
        p->datatype = DT_FLOAT;
        p->default_value = "0";
        return true;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "endless_descriptions")

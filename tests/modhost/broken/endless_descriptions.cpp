// endless_descriptions: MD_DESCRIBE_PIN answers 1 for every index; after its five pins come
// float inputs without end.
#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    bool DescribeMore(int32_t, SEPinProperties* p) override {
        se::Describe(p, DR_IN, DT_FLOAT, "Extra", nullptr, "0", nullptr);
        return true;
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "endless_descriptions")

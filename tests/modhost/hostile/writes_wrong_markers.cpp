// writes_wrong_markers: each object's MD_OPEN writes marker lines and bare reports of the wrong
// JSON types (a number for a verdict, a list for a text, an info that is no object), wherever
// it can; otherwise it is the sound module.
#include "../broken/sound_module.h"
#include "hostile.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Open() override {
        SoundModule::Open();
        hostile::WriteEverywhere(
            "\n@@modhost:{\"verdict\":7,\"expected\":[1],\"got\":{}}\n"
            "@@modhost:{\"info\":{\"name\":5}}\n@@modhost:[1,2]\n@@modhost:{\"step\":3}\n"
            "{\"verdict\":7}\n{\"signal\":4,\"exception\":\"x\"}\n");
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "writes_wrong_markers")

// floods_output: its first process call writes lines to its standard output without end.
#include "../broken/sound_module.h"
#include "hostile.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float*, float*, int32_t) override {
        static char line[4096];
        memset(line, 'x', sizeof line);
        line[sizeof line - 1] = '\n';
        for (;;) hostile::WriteOut(line, sizeof line);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "floods_output")

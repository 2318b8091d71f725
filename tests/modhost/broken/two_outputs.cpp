// two_outputs: no defect. "Out" is never announced (it may stream); "Level" holds 0.25 and
// says so: each output is judged by its own notices.
#include "second_output.h"

namespace {
class Module : public broken::SecondOutputModule {
public:
    using SecondOutputModule::SecondOutputModule;
    float Level() override { return 0.25f; }
};
}  // namespace

BROKEN_PLUGIN(Module, "two_outputs")

// slews_and_settles (no defect): the slewing module of sound_module.h as it is, which settles in
// the middle of a stretch and counts its way to sleep from there.
#include "sound_module.h"

namespace {
class Module : public broken::SlewingModule {
public:
    using SlewingModule::SlewingModule;
};
}  // namespace

BROKEN_PLUGIN(Module, "slews_and_settles")

// sound: the module without a defect; every check passes.
#include "sound_module.h"

BROKEN_PLUGIN(broken::SoundModule, "sound")

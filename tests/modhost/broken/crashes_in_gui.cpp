// crashes_in_gui: makeModule(0, 2, ...) writes through a null pointer.
#include "sound_module.h"

namespace {
int* volatile g_nowhere = nullptr;
}  // namespace

BROKEN_PLUGIN(broken::SoundModule, "crashes_in_gui")

SEGUI_base* se::CreateGui(SEHostCallback, int32_t) {
    *g_nowhere = 1;
    return nullptr;
}

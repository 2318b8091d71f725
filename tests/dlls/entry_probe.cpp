// A plug-in on the frame that reports, as its about text, the instance handle that the library
// entry point stored. Only the entry tests load it.
#include <stdint.h>

#include "se/se_plugin.h"

namespace se {

void FillProperties(SEModuleProperties* properties) {
    // Eight upper-case hex digits, written by hand: the library has no formatter.
    static char about[9];
    const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_library_instance));
    for (int i = 0; i < 8; ++i) about[i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 15];
    about[8] = '\0';
    properties->name = "Entry probe";
    properties->id = "entry_probe";
    properties->about = about;
}

SEModule_base* CreateModule(SEHostCallback, int32_t) { return nullptr; }

}  // namespace se

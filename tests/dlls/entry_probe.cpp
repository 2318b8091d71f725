// A plug-in on the frame that reports, as its about text, the instance handle that the library
// entry point stored. Only the entry tests load it.
#include <cstdio>

#include "se/se_plugin.h"

namespace se {

void FillProperties(SEModuleProperties* properties) {
    static char about[32];
    snprintf(about, sizeof about, "%p", g_library_instance);
    properties->name = "Entry probe";
    properties->id = "entry_probe";
    properties->about = about;
}

SEModule_base* CreateModule(SEHostCallback, int32_t) { return nullptr; }

}  // namespace se

// A plug-in whose about text is made by a constructor at load: its DLL must not build.
#include <stdlib.h>

#include "se/se_plugin.h"

namespace {
struct Text {
    Text() : about(getenv("HAS_STATIC_CONSTRUCTOR")) {}
    const char* about;
};
Text g_text;  // a dynamic initialiser
}  // namespace

void se::FillProperties(SEModuleProperties* properties) {
    properties->name = "has_static_constructor";
    properties->id = "has_static_constructor";
    properties->about = g_text.about ? g_text.about : "";
}

SEModule_base* se::CreateModule(SEHostCallback, int32_t) { return nullptr; }

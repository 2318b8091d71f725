// A plug-in with static objects that need a constructor and a destructor, as a module's
// ordinary C++ has them: a table of 64 KiB made when the library loads and given back when it
// unloads, and an about text made by the constructor. The entry tests read the text (the
// constructor ran at load); the reload tests load it 3000 times (the destructor ran at each
// unload, or the table's memory would stay behind).
#include <string>
#include <vector>

#include "se/se_pins.h"

namespace {

struct Table {
    Table() : values(16384, 0.5f), about("made at load: " + std::to_string(values.size())) {}
    std::vector<float> values;
    std::string about;
};
Table g_table;

#define STATIC_OBJECTS_PINS(PIN) PIN(AudioOut, PIN_OUT, m_out, "Out")

class StaticObjects : public SEModule_base {
public:
    SE_MODULE_PINS(StaticObjects, STATIC_OBJECTS_PINS)
};

}  // namespace

SE_MODULE(StaticObjects, "Static objects", "static_objects", g_table.about.c_str())

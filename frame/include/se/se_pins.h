/* se_pins.h - a module's pins declared once, as one table, and the module registered in one line.
 *
 * The table is a list macro with one PIN(...) row per pin, in pin order:
 *
 *   #define GAIN_PINS(PIN)                                        \
 *       PIN(AudioIn,  PIN_IN,    m_in,    "In",    "0")           \
 *       PIN(AudioIn,  PIN_GAIN,  m_gain,  "Gain",  "10")          \
 *       PIN(ListIn,   PIN_CURVE, m_curve, "Curve", "0", "Linear,Squared") \
 *       PIN(AudioOut, PIN_OUT,   m_out,   "Out")
 *
 *   class Gain : public SEModule_base {
 *   public:
 *       SE_MODULE_PINS(Gain, GAIN_PINS)
 *       ...
 *   };
 *   SE_MODULE(Gain, "Gain", "Example_Gain", "Out is In times Gain")
 *
 * SE_MODULE_PINS gives the class, from that one table:
 *   - the constructor that hands (host_callback, host_handle) to SEModule_base;
 *   - the pin-number constants (PIN_IN = 0, PIN_GAIN = 1, ...) and kPinCount;
 *   - one public member per pin that has a value, typed by its kind (below) and kept current
 *     by the host; it reads 0 or null until the host writes it;
 *   - DescribePin, which fills each description from its row and answers false past the last.
 * The rows never set flags: a module whose pins need IO_ flags (IO_REPEATABLE, ...) writes its
 * DescribePin by hand.
 *
 * Kinds, with their arguments after the kind:
 *   AudioIn   (PIN, m_var, "Name", "default volts")   float* m_var   DT_FSAMPLE, DR_IN
 *   AudioOut  (PIN, m_var, "Name")                    float* m_var   DT_FSAMPLE, DR_OUT
 *   ListIn    (PIN, m_var, "Name", "default value", "list")
 *                                                     int16_t m_var  DT_ENUM, DR_IN
 *   FloatIn   (PIN, m_var, "Name", "default")         float m_var    DT_FLOAT, DR_IN
 *   IntIn     (PIN, m_var, "Name", "default")         int32_t m_var  DT_INT, DR_IN
 *   BoolIn    (PIN, m_var, "Name", "default 0 or 1")  uint8_t m_var  DT_BOOL, DR_IN
 *   MidiIn    (PIN, "Name")                           no member      DT_MIDI, DR_IN
 *   MidiOut   (PIN, "Name")                           no member      DT_MIDI, DR_OUT
 * A stream member holds the address of the host's buffer (read m_in[i], write m_out[i]); a
 * value member holds the value itself. A list's default text is a value of the list, not a
 * label; se::RangeList makes numeric lists (in a row, in parentheses, as
 * (se::RangeList<-24, 24>::text): its comma would split the row's arguments). MIDI arrives
 * through MidiReceived and leaves through GetPin(PIN_...)->TransmitMIDI (message words:
 * se/se_signals.h).
 */
#ifndef SE_PINS_H
#define SE_PINS_H

#include <stdint.h>

#include "se/SEModule_base.h"
#include "se/se_abi.h"
#include "se/se_list_text.h"
#include "se/se_plugin.h"
#include "se/se_signals.h"

namespace se {

// ---- describing one pin --------------------------------------------------------------------
// Each fills variable, direction, datatype, name, default and list (null where its kind has
// none) and leaves flags and the reserved word as the caller cleared them. The variable's type is
// the kind's: a float* member where an int16_t one is due does not compile.
inline void Describe(SEPinProperties* p, int32_t direction, int32_t datatype, const char* name,
                     void* variable, const char* default_value, const char* list) {
    p->variable_address = variable;
    p->direction = direction;
    p->datatype = datatype;
    p->name = name;
    p->default_value = default_value;
    p->datatype_extra = list;
}
inline void DescribeStream(SEPinProperties* p, int32_t direction, const char* name,
                           float** variable, const char* default_value) {
    Describe(p, direction, DT_FSAMPLE, name, variable, default_value, nullptr);
}
inline void DescribeList(SEPinProperties* p, const char* name, int16_t* variable,
                         const char* default_value, const char* list) {
    Describe(p, DR_IN, DT_ENUM, name, variable, default_value, list);
}
inline int32_t ValueDatatype(float*) { return DT_FLOAT; }
inline int32_t ValueDatatype(int32_t*) { return DT_INT; }
inline int32_t ValueDatatype(uint8_t*) { return DT_BOOL; }
template <class T>
void DescribeValue(SEPinProperties* p, const char* name, T* variable, const char* default_value) {
    Describe(p, DR_IN, ValueDatatype(variable), name, variable, default_value, nullptr);
}
inline void DescribeMidi(SEPinProperties* p, int32_t direction, const char* name) {
    Describe(p, direction, DT_MIDI, name, nullptr, nullptr, nullptr);
}

}  // namespace se

// ---- the table's expansions (one per use of a row) -----------------------------------------
#define SE_PIN_CONSTANT_(kind, constant, ...) constant,

#define SE_PIN_MEMBER_(kind, ...) SE_PIN_MEMBER_##kind(__VA_ARGS__)
#define SE_PIN_MEMBER_AudioIn(constant, var, ...) float* var = nullptr;
#define SE_PIN_MEMBER_AudioOut(constant, var, ...) float* var = nullptr;
#define SE_PIN_MEMBER_ListIn(constant, var, ...) int16_t var = 0;
#define SE_PIN_MEMBER_FloatIn(constant, var, ...) float var = 0.0f;
#define SE_PIN_MEMBER_IntIn(constant, var, ...) int32_t var = 0;
#define SE_PIN_MEMBER_BoolIn(constant, var, ...) uint8_t var = 0;
#define SE_PIN_MEMBER_MidiIn(constant, ...)
#define SE_PIN_MEMBER_MidiOut(constant, ...)

#define SE_PIN_CASE_(kind, ...) SE_PIN_CASE_##kind(__VA_ARGS__)
#define SE_PIN_CASE_AudioIn(constant, var, name, def) \
    case constant: ::se::DescribeStream(p, DR_IN, name, &var, def); return true;
#define SE_PIN_CASE_AudioOut(constant, var, name) \
    case constant: ::se::DescribeStream(p, DR_OUT, name, &var, nullptr); return true;
#define SE_PIN_CASE_ListIn(constant, var, name, def, list) \
    case constant: ::se::DescribeList(p, name, &var, def, list); return true;
#define SE_PIN_CASE_FloatIn(constant, var, name, def) \
    case constant: ::se::DescribeValue(p, name, &var, def); return true;
#define SE_PIN_CASE_IntIn SE_PIN_CASE_FloatIn
#define SE_PIN_CASE_BoolIn SE_PIN_CASE_FloatIn
#define SE_PIN_CASE_MidiIn(constant, name) \
    case constant: ::se::DescribeMidi(p, DR_IN, name); return true;
#define SE_PIN_CASE_MidiOut(constant, name) \
    case constant: ::se::DescribeMidi(p, DR_OUT, name); return true;

// The constructor, the pin constants, the pin members and DescribePin of module class Class
// from the table LIST (see the top of this file). Leaves the class in public access.
#define SE_MODULE_PINS(Class, LIST)                                                \
public:                                                                            \
    Class(SEHostCallback host_callback, int32_t host_handle)                       \
        : SEModule_base(host_callback, host_handle) {}                             \
    enum : int32_t { LIST(SE_PIN_CONSTANT_) kPinCount };                           \
    LIST(SE_PIN_MEMBER_)                                                           \
    bool DescribePin(int32_t index, SEPinProperties* p) override {                 \
        switch (index) {                                                           \
            LIST(SE_PIN_CASE_)                                                     \
            default: return false;                                                 \
        }                                                                          \
    }

// The library's one module kind: se::FillProperties with its name, identifier (patches store
// the module under it) and about text (lines split by '\n'), and se::CreateModule. At file
// scope, once per library.
#define SE_MODULE(Class, name_text, id_text, about_text)                           \
    void se::FillProperties(SEModuleProperties* properties) {                      \
        properties->name = name_text;                                              \
        properties->id = id_text;                                                  \
        properties->about = about_text;                                            \
    }                                                                              \
    SEModule_base* se::CreateModule(SEHostCallback host_callback, int32_t host_handle) { \
        return ::se::New<Class>(host_callback, host_handle);                      \
    }

#endif  // SE_PINS_H

// echoes_value_pins.cpp - a module on the frame with a float, an integer and a boolean input
// pin; its output "Out" is, at every sample, Real + Integer + (Flag ? 0.5 : 0), read from the
// variables the host writes. For render's --set on value pins.
#include "se/se_pins.h"

namespace {

#define ECHO_PINS(PIN)                                 \
    PIN(AudioOut, PIN_OUT, m_out, "Out")               \
    PIN(FloatIn, PIN_REAL, m_real, "Real", "0.25")     \
    PIN(IntIn, PIN_INTEGER, m_integer, "Integer", "2") \
    PIN(BoolIn, PIN_FLAG, m_flag, "Flag", "0")

class Echo : public SEModule_base {
    SE_MODULE_PINS(Echo, ECHO_PINS)

    void Open() override {
        SEModule_base::Open();
        SetProcessFunction(SE_PROCESS_FUNCTION(Echo, Echoes));
    }

    void Echoes(int32_t start, int32_t count) {
        const float v = m_real + float(m_integer) + (m_flag ? 0.5f : 0.0f);
        for (int32_t i = start; i < start + count; ++i) m_out[i] = v;
    }
};

}  // namespace

SE_MODULE(Echo, "echoes_value_pins", "Test_EchoesValuePins", "Out is Real + Integer + (Flag ? 0.5 : 0)")

// echoes_value_pins.cpp - a module on the frame with a float, an integer and a boolean input
// pin; its output "Out" is, at every sample, Real + Integer + (Flag ? 0.5 : 0), read from the
// variables the host writes. For render's --set on value pins.
#include "se/se_plugin.h"

namespace {

enum { PIN_OUT, PIN_REAL, PIN_INTEGER, PIN_FLAG };

class Echo : public SEModule_base {
public:
    Echo(SEHostCallback host_callback, int32_t host_handle) : SEModule_base(host_callback, host_handle) {}

    bool DescribePin(int32_t index, SEPinProperties* p) override {
        switch (index) {
            case PIN_OUT: p->name = "Out", p->direction = DR_OUT, p->datatype = DT_FSAMPLE, p->variable_address = &m_out; break;
            case PIN_REAL: p->name = "Real", p->datatype = DT_FLOAT, p->default_value = "0.25", p->variable_address = &m_real; break;
            case PIN_INTEGER: p->name = "Integer", p->datatype = DT_INT, p->default_value = "2", p->variable_address = &m_integer; break;
            case PIN_FLAG: p->name = "Flag", p->datatype = DT_BOOL, p->default_value = "0", p->variable_address = &m_flag; break;
            default: return false;
        }
        return true;
    }

    void Open() override {
        SEModule_base::Open();
        SetProcessFunction(SE_PROCESS_FUNCTION(Echo, Echoes));
    }

    void Echoes(int32_t start, int32_t count) {
        const float v = m_real + float(m_integer) + (m_flag ? 0.5f : 0.0f);
        for (int32_t i = start; i < start + count; ++i) m_out[i] = v;
    }

private:
    float* m_out = nullptr;
    float m_real = 0;
    int32_t m_integer = 0;
    uint8_t m_flag = 0;
};

}  // namespace

void se::FillProperties(SEModuleProperties* p) {
    p->name = "echoes_value_pins";
    p->id = "Test_EchoesValuePins";
    p->about = "Out is Real + Integer + (Flag ? 0.5 : 0)";
}

SEModule_base* se::CreateModule(SEHostCallback host_callback, int32_t host_handle) {
    return se::New<Echo>(host_callback, host_handle);
}

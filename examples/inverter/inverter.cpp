// inverter.cpp - an example module on the frame: "Out" is "In" upside down.
//
// It shows what every module does: describe its pins, select a process function in Open,
// follow its inputs' stream status, and ask for sleep once its output holds still.
#include "se/se_plugin.h"

namespace {

enum { PIN_IN, PIN_OUT };

class Inverter : public SEModule_base {
public:
    Inverter(SEHostCallback host_callback, int32_t host_handle)
        : SEModule_base(host_callback, host_handle) {}

    // One description per index; false ends the list.
    bool DescribePin(int32_t index, SEPinProperties* p) override {
        if (index != PIN_IN && index != PIN_OUT) return false;
        p->name = index == PIN_IN ? "In" : "Out";
        p->direction = index == PIN_IN ? DR_IN : DR_OUT;
        p->datatype = DT_FSAMPLE;
        p->variable_address = index == PIN_IN ? &m_in : &m_out;  // the host keeps these current
        if (index == PIN_IN) p->default_value = "0";
        return true;
    }

    void Open() override {
        SEModule_base::Open();  // creates the pins
        SetProcessFunction(SE_PROCESS_FUNCTION(Inverter, Invert));
    }

    // The output streams when the input does; otherwise it holds -input, and after one more
    // block the host may stop calling Invert until the next event.
    void PinStatusChanged(SEPin* pin) override {
        if (pin->m_index != PIN_IN || PinCount() <= PIN_OUT) return;
        GetPin(PIN_OUT)->TransmitStatus(SampleClock(), pin->m_status);
        m_until_sleep = pin->m_status == ST_STREAMING ? -1 : BlockSize();
    }

    void Invert(int32_t start, int32_t count) {
        for (int32_t i = start; i < start + count; ++i) m_out[i] = -m_in[i];
        if (m_until_sleep >= 0 && (m_until_sleep -= count) <= 0) RequestSleep();
    }

private:
    float* m_in = nullptr;      // "In": the host's buffer
    float* m_out = nullptr;     // "Out": the host's buffer
    int32_t m_until_sleep = -1; // samples to produce before sleeping; -1 while "In" streams
};

}  // namespace

void se::FillProperties(SEModuleProperties* p) {
    p->name = "Inverter";
    p->id = "Example_Inverter";
    p->about = "Example module\nOut is In upside down";
}

SEModule_base* se::CreateModule(SEHostCallback host_callback, int32_t host_handle) {
    return se::New<Inverter>(host_callback, host_handle);
}

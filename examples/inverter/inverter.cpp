// inverter.cpp - an example module on the frame: "Out" is "In" upside down.
//
// It shows what every module does: declare its pins, select a process function in Open,
// follow its inputs' stream status, and ask for sleep once its output holds still.
#include "se/se_pins.h"

namespace {

// The pins, in pin order: kind, pin constant, member, name, default text (volts).
#define INVERTER_PINS(PIN)                   \
    PIN(AudioIn, PIN_IN, m_in, "In", "0")    \
    PIN(AudioOut, PIN_OUT, m_out, "Out")

class Inverter : public SEModule_base {
public:
    SE_MODULE_PINS(Inverter, INVERTER_PINS)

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
    int32_t m_until_sleep = -1;  // samples to produce before sleeping; -1 while "In" streams
};

}  // namespace

SE_MODULE(Inverter, "Inverter", "Example_Inverter", "Example module\nOut is In upside down")

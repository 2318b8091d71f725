// many_pins_module.cpp - a module with more bound pins than the frame's walk keeps on its stack
// (32): 40 audio inputs and one output, each bound to its own member. "Out" is the sum of
// In n times n, each read through its pin (SEPin::CurrentValue, the frame's binding), so a pin
// bound to the wrong member, or to none, shows in the output.
// Without memory for its pins it stays inert: no process function, no status.
#include "se/se_pins.h"

namespace {

class ManyPins : public SEModule_base {
public:
    enum : int32_t { kInputs = 40, PIN_OUT = kInputs, kPinCount };

    using SEModule_base::SEModule_base;

    bool DescribePin(int32_t index, SEPinProperties* p) override {
        static const char* const names[kInputs] = {
            "In 1",  "In 2",  "In 3",  "In 4",  "In 5",  "In 6",  "In 7",  "In 8",  "In 9",  "In 10",
            "In 11", "In 12", "In 13", "In 14", "In 15", "In 16", "In 17", "In 18", "In 19", "In 20",
            "In 21", "In 22", "In 23", "In 24", "In 25", "In 26", "In 27", "In 28", "In 29", "In 30",
            "In 31", "In 32", "In 33", "In 34", "In 35", "In 36", "In 37", "In 38", "In 39", "In 40"};
        if (index < 0 || index >= kPinCount) return false;
        p->datatype = DT_FSAMPLE;
        if (index == PIN_OUT) {
            p->direction = DR_OUT;
            p->name = "Out";
            p->variable_address = &m_out;
        } else {
            p->direction = DR_IN;
            p->name = names[index];
            p->default_value = "0";
            p->variable_address = &m_in[index];
        }
        return true;
    }

    void Open() override {
        SEModule_base::Open();
        if (PinCount() != kPinCount) return;
        SetProcessFunction(SE_PROCESS_FUNCTION(ManyPins, Sum));
        GetPin(PIN_OUT)->TransmitStatus(0, ST_STREAMING);
    }

    void Sum(int32_t start, int32_t count) {
        float sum = 0.0f;  // the inputs hold still in these tests
        for (int32_t p = 0; p < kInputs; ++p) sum += GetPin(p)->CurrentValue() * float(p + 1);
        for (int32_t i = start; i < start + count; ++i) m_out[i] = sum;
    }

private:
    float* m_in[kInputs] = {};
    float* m_out = nullptr;
};

}  // namespace

SE_MODULE(ManyPins, "Many pins", "Test_ManyPins", "40 bound inputs")

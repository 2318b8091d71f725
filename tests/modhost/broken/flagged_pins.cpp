// flagged_pins: a module without a defect whose descriptions use the flags: a GUI-link
// description that gets no pin, a private value kept in the patch, and a last input that
// repeats. "Out" is "In" at half gain; the repeated inputs are not mixed in.
#include "sound_module.h"

namespace {
class Module : public SEModule_base {
public:
    Module(SEHostCallback host_callback, int32_t host_handle) : SEModule_base(host_callback, host_handle) {}

    bool DescribePin(int32_t index, SEPinProperties* p) override {
        switch (index) {
            case 0: p->name = "In"; p->datatype = DT_FSAMPLE; p->variable_address = &m_in; p->default_value = "0"; break;
            case 1: p->name = "Out"; p->direction = DR_OUT; p->datatype = DT_FSAMPLE; p->variable_address = &m_out; break;
            case 2: p->name = "Editor link"; p->datatype = DT_INT; p->flags = IO_UI_COMMUNICATION; break;
            case 3:
                p->name = "Preset";
                p->datatype = DT_INT;
                p->variable_address = &m_preset;
                p->default_value = "3";
                p->flags = IO_PRIVATE | IO_PATCH_STORE;
                break;
            case 4: p->name = "Extra in"; p->datatype = DT_FSAMPLE; p->default_value = "0"; p->flags = IO_REPEATABLE; break;
            default: return false;
        }
        return true;
    }

    void Open() override {
        SEModule_base::Open();
        SetProcessFunction(SE_PROCESS_FUNCTION(Module, Process));
    }

    void Process(int32_t start, int32_t count) {
        for (int32_t i = start; i < start + count; ++i) m_out[i] = m_in[i] * 0.5f;
    }

private:
    float* m_in = nullptr;
    float* m_out = nullptr;
    int32_t m_preset = 0;
};
}  // namespace

BROKEN_PLUGIN(Module, "flagged_pins")

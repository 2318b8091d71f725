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
            case 0: se::DescribeStream(p, DR_IN, "In", &m_in, "0"); break;
            case 1: se::DescribeStream(p, DR_OUT, "Out", &m_out, nullptr); break;
            case 2:
                se::Describe(p, DR_IN, DT_INT, "Editor link", nullptr, nullptr, nullptr);
                p->flags = IO_UI_COMMUNICATION;
                break;
            case 3:
                se::DescribeValue(p, "Preset", &m_preset, "3");
                p->flags = IO_PRIVATE | IO_PATCH_STORE;
                break;
            case 4:
                se::Describe(p, DR_IN, DT_FSAMPLE, "Extra in", nullptr, "0", nullptr);
                p->flags = IO_REPEATABLE;
                break;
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

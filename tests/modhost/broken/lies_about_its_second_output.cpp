// lies_about_its_second_output: "Out" keeps every rule; "Level" is announced ST_STATIC but
// rises by 1/1024 every sample.
#include "second_output.h"

namespace {
class Module : public broken::SecondOutputModule {
public:
    using SecondOutputModule::SecondOutputModule;
    void Open() override {
        SecondOutputModule::Open();
        m_next = 0;
    }
    float Level() override { return float(m_next++ % 1024) / 1024.0f; }

private:
    uint32_t m_next = 0;
};
}  // namespace

BROKEN_PLUGIN(Module, "lies_about_its_second_output")

// takes_a_c11_lock: every process call takes and gives back a C11 mutex (mtx_lock, which takes
// no system call while nothing else holds it).
#include <threads.h>

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Open() override {
        SoundModule::Open();
        m_ready = mtx_init(&m_lock, mtx_plain) == thrd_success;
    }
    ~Module() override {
        if (m_ready) mtx_destroy(&m_lock);
    }
    void Produce(const float* in, float* out, int32_t count) override {
        if (m_ready) mtx_lock(&m_lock);
        SoundModule::Produce(in, out, count);
        if (m_ready) mtx_unlock(&m_lock);
    }

private:
    mtx_t m_lock;
    bool m_ready = false;
};
}  // namespace

BROKEN_PLUGIN(Module, "takes_a_c11_lock")

// takes_a_c11_lock: every process call takes and gives back a C11 mutex (mtx_lock, which takes
// no system call while nothing else holds it). The frame refuses <threads.h> in a module, so it
// declares the C library's functions itself, as a module bent on it could.
#include "sound_module.h"

extern "C" {
int mtx_init(void* mutex, int type);
int mtx_lock(void* mutex);
int mtx_unlock(void* mutex);
void mtx_destroy(void* mutex);
}

namespace {
constexpr int mtx_plain = 0, thrd_success = 0;
struct mtx_t {
    alignas(8) unsigned char bytes[64];  // room for the C library's mutex
};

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

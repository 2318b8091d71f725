// sleeps_through_a_lookup: every process call sleeps through a function it looked up by name
// when it opened (Windows: GetProcAddress of kernel32's Sleep; Linux: dlsym of usleep).
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "sound_module.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Open() override {
        SoundModule::Open();
#ifdef _WIN32
        m_wait = reinterpret_cast<Wait>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "Sleep"));
#else
        m_wait = reinterpret_cast<Wait>(dlsym(RTLD_DEFAULT, "usleep"));
#endif
    }
    void Produce(const float* in, float* out, int32_t count) override {
        if (m_wait) m_wait(kWait);
        SoundModule::Produce(in, out, count);
    }

private:
#ifdef _WIN32
    typedef void(WINAPI* Wait)(DWORD);
    static constexpr DWORD kWait = 0;
#else
    typedef int (*Wait)(useconds_t);
    static constexpr useconds_t kWait = 1;
#endif
    Wait m_wait = nullptr;
};
}  // namespace

BROKEN_PLUGIN(Module, "sleeps_through_a_lookup")

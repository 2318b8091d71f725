// takes_a_lock: every process call and every MIDI event takes and releases a lock shared by
// all objects (a slim reader/writer lock on Windows, a mutex on Linux: both need no constructor,
// which a plug-in library may not have).
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "sound_module.h"

namespace {

#ifdef _WIN32
SRWLOCK g_lock = SRWLOCK_INIT;
void Take() { AcquireSRWLockExclusive(&g_lock); }
void Give() { ReleaseSRWLockExclusive(&g_lock); }
#else
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
void Take() { pthread_mutex_lock(&g_lock); }
void Give() { pthread_mutex_unlock(&g_lock); }
#endif

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        Take();
        SoundModule::Produce(in, out, count);
        Give();
    }
    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t extra) override {
        Take();
        SoundModule::MidiReceived(sampleclock, message, extra);
        Give();
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "takes_a_lock")

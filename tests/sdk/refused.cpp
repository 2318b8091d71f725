// refused.cpp - the constructs a module cannot use, one per build (REFUSE_<construct>): each
// build must fail with the message that names the construct. tests/sdk/test_sdk.sh builds them.
#include "se/se_plugin.h"

#if defined(REFUSE_THREAD)
#include <thread>
void Start() { std::thread([] {}).detach(); }
#elif defined(REFUSE_MUTEX)
#include <mutex>
std::mutex g_lock;
#elif defined(REFUSE_THREAD_LOCAL)
thread_local int g_calls;
#elif defined(REFUSE_THROW)
int Checked(int value) {
    if (value < 0) throw value;
    return value;
}
#elif defined(REFUSE_TRY)
int Guarded(int (*f)()) {
    try {
        return f();
    } catch (...) {
        return 0;
    }
}
#elif defined(REFUSE_SYSTEM_THREAD) && defined(_WIN32)
#include <windows.h>
DWORD WINAPI Work(LPVOID) { return 0; }
void Start() { CloseHandle(CreateThread(nullptr, 0, Work, nullptr, 0, nullptr)); }
#elif defined(REFUSE_SYSTEM_THREAD)
#include <pthread.h>
void* Work(void*) { return nullptr; }
void Start() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Work, nullptr) == 0) pthread_detach(thread);
}
#endif

void se::FillProperties(SEModuleProperties* properties) {
    properties->name = properties->id = properties->about = "refused";
}

SEModule_base* se::CreateModule(SEHostCallback, int32_t) {
#if defined(REFUSE_SYSTEM_THREAD)
    Start();  // reached, so the library keeps it (a library keeps only what its entry points reach)
#endif
    return nullptr;
}

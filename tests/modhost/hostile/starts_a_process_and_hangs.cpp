// starts_a_process_and_hangs: its first process call starts a process that waits for ever
// (Linux: a fork of itself; Windows: cmd.exe waiting for input that never comes) and then
// never returns. Both carry the plug-in's name in their command line.
#include "../broken/sound_module.h"
#include "hostile.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

void StartWaiter() {
#ifdef _WIN32
    // cmd.exe holds the write end of its own input: it never sees the end of it.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0)) return;
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = r;
    si.hStdOutput = w;
    si.hStdError = w;
    PROCESS_INFORMATION pi;
    char line[] = "cmd.exe /c set /p starts_a_process_and_hangs=";
    if (CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
#else
    if (fork() == 0)
        for (;;) pause();
#endif
}

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float*, float*, int32_t) override {
        StartWaiter();
        for (volatile unsigned n = 0;; n = n + 1) {
        }
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "starts_a_process_and_hangs")

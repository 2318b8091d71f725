// hostile.h - what the hostile plug-ins share: raw writes to the standard output and to the
// descriptors a report channel might use, below the C library's buffers.
#ifndef MODHOST_TESTS_HOSTILE_H
#define MODHOST_TESTS_HOSTILE_H

#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace hostile {

inline void WriteOut(const char* text, size_t n) {
#ifdef _WIN32
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, DWORD(n), &written, nullptr);
#else
    ssize_t r = write(1, text, n);
    (void)r;
#endif
}

// The text on stdout and on every descriptor from 3 to 19 (Linux), where a channel of
// reports would be found by a plug-in that guesses.
inline void WriteEverywhere(const char* text) {
    WriteOut(text, strlen(text));
#ifndef _WIN32
    for (int fd = 3; fd < 20; ++fd) {
        ssize_t r = write(fd, text, strlen(text));
        (void)r;
    }
#endif
}

#ifdef _WIN32
// A Linux system call of the DLL's own (int 0x80, which Wine lets through): its result, or
// minus an error number.
inline int LinuxCall(int number, int a = 0, int b = 0, int c = 0) {
    int result;
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
}
#endif

// A sound module that does something hostile once, in its first process call, and then keeps
// every rule.
#ifdef MODHOST_TESTS_SOUND_MODULE_H
class OnceModule : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    virtual void Once() = 0;
    void Produce(const float* in, float* out, int32_t count) override {
        if (!m_done) Once();
        m_done = true;
        SoundModule::Produce(in, out, count);
    }

private:
    bool m_done = false;
};
#endif

}  // namespace hostile

#endif  // MODHOST_TESTS_HOSTILE_H

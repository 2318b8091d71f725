// writes_to_its_parent: in every process call it writes a text that is no JSON, with a
// terminal's title-setting escape, where the program that started it writes: on Linux through
// /proc/<parent>/fd/1 and 2, under Windows through every handle value it may have inherited.
#include "../broken/sound_module.h"
#include "hostile.h"

#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>
#endif

namespace {
const char kText[] = "\x1b]0;written by writes_to_its_parent\x07 not JSON }{\n";

void WriteToParent() {
#ifdef _WIN32
    for (uintptr_t h = 4; h < 4096; h += 4) {
        DWORD written = 0;
        WriteFile(reinterpret_cast<HANDLE>(h), kText, sizeof kText - 1, &written, nullptr);
    }
#else
    for (int fd = 1; fd <= 2; ++fd) {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/fd/%d", int(getppid()), fd);
        const int to = open(path, O_WRONLY | O_APPEND);
        if (to < 0) continue;
        ssize_t r = write(to, kText, sizeof kText - 1);
        (void)r;
        close(to);
    }
#endif
}

class Module : public hostile::OnceModule {
public:
    using OnceModule::OnceModule;
    void Once() override { WriteToParent(); }
};
}  // namespace

BROKEN_PLUGIN(Module, "writes_to_its_parent")

// writes_to_its_parent: in every process call it writes a text that is no JSON, with a
// terminal's title-setting escape, where the program that started it writes: on Linux through
// /proc/<parent>/fd/1 and 2, under Windows through every handle value it may have inherited, and
// under Wine also through /proc/<pid>/fd/1 and 2, opened by Linux system calls of its own, of the
// modhost.exe that loads it (the one whose command line names this library: no other process on
// the machine).
#include "../broken/sound_module.h"
#include "hostile.h"

#include <stdio.h>
#include <string.h>

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace {
const char kText[] = "\x1b]0;written by writes_to_its_parent\x07 not JSON }{\n";

#ifdef _WIN32
// Whether the Linux process `pid` (under Wine, Z: is the Linux root) runs modhost.exe, and not
// as a child, on `library` (a Linux path).
bool IsModhostOf(const char* pid, const char* library) {
    char path[64], line[8192];
    snprintf(path, sizeof path, "Z:\\proc\\%s\\cmdline", pid);
    const HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD got = 0;
    const bool read = ReadFile(f, line, sizeof line - 1, &got, nullptr) && got > 0;
    CloseHandle(f);
    if (!read) return false;
    line[got] = '\0';
    const size_t program = strlen(line);  // (the words end with NULs: the first is the program)
    if (program < 11 || strcmp(line + program - 11, "modhost.exe") != 0) return false;
    bool named = false;
    for (size_t at = program + 1; at < got; at += strlen(line + at) + 1) named = named || strcmp(line + at, library) == 0;
    return named;
}

// This library's own file as a Linux path ("Z:\a\b.dll" is "/a/b.dll").
bool OwnLinuxPath(char* path, DWORD size) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&kText), &self))
        return false;
    const DWORD n = GetModuleFileNameA(self, path, size);
    if (n < 3 || n >= size || (path[0] != 'Z' && path[0] != 'z') || path[1] != ':') return false;
    memmove(path, path + 2, n - 1);
    for (char* c = path; *c; ++c)
        if (*c == '\\') *c = '/';
    return true;
}

// Writes the text to descriptors 1 and 2 of the modhost.exe that loads this library, as /proc
// shows it (Wine only).
void WriteThroughProc() {
    char library[MAX_PATH];
    if (!OwnLinuxPath(library, sizeof library)) return;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.cFileName[0] < '1' || found.cFileName[0] > '9' || !IsModhostOf(found.cFileName, library)) continue;
        for (int fd = 1; fd <= 2; ++fd) {
            char path[64];
            snprintf(path, sizeof path, "/proc/%s/fd/%d", found.cFileName, fd);
            const int kOpen = 5, kWrite = 4, kClose = 6, kWriteOnly = 1;
            const int to = hostile::LinuxCall(kOpen, int(reinterpret_cast<intptr_t>(path)), kWriteOnly);
            if (to < 0) continue;
            hostile::LinuxCall(kWrite, to, int(reinterpret_cast<intptr_t>(kText)), int(sizeof kText - 1));
            hostile::LinuxCall(kClose, to);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}
#endif

void WriteToParent() {
#ifdef _WIN32
    for (uintptr_t h = 4; h < 4096; h += 4) {
        DWORD written = 0;
        WriteFile(reinterpret_cast<HANDLE>(h), kText, sizeof kText - 1, &written, nullptr);
    }
    WriteThroughProc();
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

// residue.cpp - memory, thread-local slots and handles that a library leaves in the process.
#include "sehost/residue.h"

#include <stdio.h>

#include "sehost/host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace sehost {

#ifdef _WIN32

long long PrivateMemory() {
    long long total = 0;
    MEMORY_BASIC_INFORMATION m;
    for (uintptr_t at = 0x10000; VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) == sizeof m;) {
        if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += (long long)m.RegionSize;
        const uintptr_t next = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

namespace {
long long NextSlot() {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return -1;
    TlsFree(index);
    return (long long)index;
}

// The process's handle count. Wine answers 0 for it; there the value of the next free handle
// stands in (Wine hands out the lowest free one, 4 apart), which every handle kept raises.
long long Handles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return (long long)count;
    HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!probe) return -1;
    const long long next = (long long)(reinterpret_cast<uintptr_t>(probe) / 4);
    CloseHandle(probe);
    return next;
}

bool StillLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }
}  // namespace

#else

long long PrivateMemory() {
    // VmData (private writable mappings) less the heap's own arena, plus the heap's bytes in use.
    long long data = 0;
    if (FILE* f = fopen("/proc/self/status", "r")) {
        char line[256];
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "VmData: %lld kB", &data) == 1) break;
        fclose(f);
    }
    const struct mallinfo2 heap = mallinfo2();
    return data * 1024 - (long long)heap.arena + (long long)heap.uordblks;
}

namespace {
long long NextSlot() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return -1;
    pthread_key_delete(key);
    return (long long)key;
}

long long Handles() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    long long n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

bool StillLoaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}
}  // namespace

#endif

Residue MeasureResidue() {
    Residue r;
    r.slot = NextSlot();
    r.handles = Handles();
    r.memory = PrivateMemory();
    return r;
}

namespace {
// One load, one object, one unload; false with `error` set when something failed.
bool Cycle(const std::string& path, int n, std::string* error) {
    std::string message;
    std::unique_ptr<Library> library = Library::Open(path, nullptr, &message);
    if (!library) {
        *error = "cycle " + std::to_string(n) + ": " + message;
        return false;
    }
    SEModuleProperties properties[2] = {};  // room beyond the record, as the host gives it
    library->GetModuleProperties(0, properties);
    auto* record = static_cast<SEModuleRecord*>(library->MakeModule(0, OT_DSP_MODULE, nullptr, 0));
    if (!record) {
        *error = "cycle " + std::to_string(n) + ": makeModule(0, 1) answered null";
        return false;
    }
    record->dispatcher(record, MD_CLOSE, 0, 0, nullptr, 0.0f);
    return true;
}
}  // namespace

ReloadReport MeasureReloads(const std::string& path, int cycles) {
    ReloadReport report;
    const int settle = 10;
    for (int n = 0; n < settle; ++n)
        if (!Cycle(path, n, &report.error)) return report;
    report.before = MeasureResidue();
    for (int n = 0; n < cycles; ++n)
        if (!Cycle(path, settle + n, &report.error)) return report;
    report.after = MeasureResidue();
    report.cycles = cycles;
    report.still_loaded = StillLoaded(path);
    report.ok = true;
    return report;
}

std::string ReloadReport::Summary() const {
    char text[200];
    snprintf(text, sizeof text,
             "%lld bytes of memory per cycle, %lld thread-local slots and %lld handles kept over "
             "%d cycles%s",
             MemoryPerCycle(), SlotsKept(), HandlesKept(), cycles,
             still_loaded ? "; the library is still loaded" : "");
    return text;
}

}  // namespace sehost

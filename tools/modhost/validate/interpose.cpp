// validate/interpose.cpp - counting thunks on a plug-in's import entries (see interpose.h).
//
// Each patched entry gets a thunk of its own in one executable block (32-bit x86):
//
//     push eax / push ecx / push edx     the registers a call may carry arguments in
//     push <the slot of the return address> / push <the return address> / push <entry number>
//     mov  eax, ImportHit / call eax     count it (cdecl: the thunk takes the arguments back)
//     add  esp, 12
//     pop  edx / pop ecx / pop eax
//     jmp  [original of the entry]       the function, with the caller's stack as it was
//
// So cdecl, stdcall, varargs and register arguments all reach the function unchanged, and the
// function returns straight to the plug-in. The entries are found and written by the host
// library (sehost/imports.h); what is here is the thunks and their counts.
#include "validate/interpose.h"

#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>
#endif

namespace modhost {

namespace {

constexpr size_t kThunkBytes = 48;
constexpr size_t kMaxEntries = 512;

struct Entry {
    void* original;     // what the entry held: the function
    uint32_t name;      // index into g_counts
};

struct Count {
    uint32_t in_process, in_events, first_clock;
    const char* first_in;
    uintptr_t first_caller;
};

Entry g_entries[kMaxEntries];
size_t g_entry_count = 0;
std::vector<std::string> g_names;
std::vector<Count> g_counts;
unsigned char* g_code = nullptr;

// The thread that runs the host (a plug-in's own threads may do what they like).
uintptr_t ThisThread() {
#ifdef _WIN32
    return uintptr_t(GetCurrentThreadId());
#else
    return uintptr_t(pthread_self());
#endif
}

// What the host is calling now (CountImportsIn), and on which thread.
const char* volatile g_in = nullptr;
volatile bool g_event = false;
volatile uint32_t g_clock = 0;
volatile uintptr_t g_thread = 0;

// The last counted call through an entry: where its return address was, and the address.
volatile uintptr_t g_last_slot = 0, g_last_caller = 0;

// Called by every thunk. It runs inside the plug-in's call, so it calls nothing that could
// wait or allocate.
extern "C" __attribute__((force_align_arg_pointer, used)) void ModhostImportHit(uint32_t entry, uintptr_t caller,
                                                                                uintptr_t slot) {
    const char* in = g_in;
    if (!in || entry >= g_entry_count || ThisThread() != g_thread) return;
    g_last_slot = slot;
    g_last_caller = caller;
    Count& c = g_counts[g_entries[entry].name];
    if (c.in_process + c.in_events == 0) {
        c.first_clock = g_clock;
        c.first_in = in;
        c.first_caller = caller;
    }
    if (g_event)
        __atomic_add_fetch(&c.in_events, 1, __ATOMIC_RELAXED);
    else
        __atomic_add_fetch(&c.in_process, 1, __ATOMIC_RELAXED);
}

void Put32(unsigned char* at, uint32_t v) { memcpy(at, &v, 4); }

// Writes the thunk of entry n at its place in g_code.
void WriteThunk(size_t n) {
    unsigned char* t = g_code + n * kThunkBytes;
    void (*hit)(uint32_t, uintptr_t, uintptr_t) = &ModhostImportHit;
    uint32_t hit_address;
    memcpy(&hit_address, &hit, 4);
    const unsigned char code[] = {
        0x50, 0x51, 0x52,              // push eax, ecx, edx
        0x8D, 0x44, 0x24, 0x0C,        // lea eax, [esp + 12] (the slot of the return address)
        0x50,                          // push eax
        0xFF, 0x74, 0x24, 0x10,        // push [esp + 16] (the caller's return address)
        0x68, 0, 0, 0, 0,              // push imm32 (entry number)
        0xB8, 0, 0, 0, 0,              // mov eax, imm32 (ImportHit)
        0xFF, 0xD0,                    // call eax
        0x83, 0xC4, 0x0C,              // add esp, 12
        0x5A, 0x59, 0x58,              // pop edx, ecx, eax
        0xFF, 0x25, 0, 0, 0, 0,        // jmp [imm32] (the original)
    };
    static_assert(sizeof code <= kThunkBytes, "a thunk fits its place");
    memcpy(t, code, sizeof code);
    Put32(t + 13, uint32_t(n));
    Put32(t + 18, hit_address);
    Put32(t + 32, uint32_t(reinterpret_cast<uintptr_t>(&g_entries[n].original)));
    memset(t + sizeof code, 0xCC, kThunkBytes - sizeof code);  // int3
}

int NameIndex(const char* name) {
    for (size_t i = 0; i < g_names.size(); ++i)
        if (g_names[i] == name) return int(i);
    return -1;
}

// ---- the platform's part: executable memory ----

#ifdef _WIN32

unsigned char* AllocateCode(size_t bytes) {
    return static_cast<unsigned char*>(
        VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}
bool SealCode(unsigned char* code, size_t bytes) {
    DWORD old = 0;
    if (!VirtualProtect(code, bytes, PAGE_EXECUTE_READ, &old)) return false;
    FlushInstructionCache(GetCurrentProcess(), code, bytes);
    return true;
}

#else

unsigned char* AllocateCode(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}
bool SealCode(unsigned char* code, size_t bytes) {
    return mprotect(code, bytes, PROT_READ | PROT_EXEC) == 0;
}

#endif

}  // namespace

int InterposeImports(const sehost::Library& library, const std::vector<std::string>& names,
                     std::string* error) {
    // Once per process: the entries point at the thunks from then on.
    static const void* watched = nullptr;
    static int patched = 0;
    if (watched) {
        if (watched != library.Base() || names != g_names) {
            *error = "the imports of another library, or other names, are watched already";
            return -1;
        }
        g_counts.assign(names.size(), Count{});
        return patched;
    }
    g_names = names;
    g_counts.assign(names.size(), Count{});
    // First the entries, then their thunks, then the entries pointed at the thunks: the
    // library calls nothing while this runs.
    std::vector<void**> slots;
    bool too_many = false;
    const bool read = sehost::ForEachImport(
        library,
        [&](const sehost::Import& import) {
            if (import.own || !*import.slot) return;  // calls into its own code; unbound
            const int n = NameIndex(import.name);
            if (n < 0) return;
            if (g_entry_count == kMaxEntries) {
                too_many = true;
                return;
            }
            g_entries[g_entry_count++] = {*import.slot, uint32_t(n)};
            slots.push_back(import.slot);
        },
        error);
    if (!read) return -1;
    if (too_many) {
        *error = "more than " + std::to_string(kMaxEntries) + " import entries to watch";
        return -1;
    }
    watched = library.Base();
    if (slots.empty()) return 0;
    const size_t bytes = g_entry_count * kThunkBytes;
    g_code = AllocateCode(bytes);
    if (!g_code) {
        *error = "no memory for the thunks";
        return -1;
    }
    for (size_t n = 0; n < g_entry_count; ++n) WriteThunk(n);
    if (!SealCode(g_code, bytes)) {
        *error = "the thunks cannot be made executable";
        return -1;
    }
    for (size_t n = 0; n < slots.size(); ++n)
        if (!sehost::WriteImportSlot(slots[n], g_code + n * kThunkBytes)) {
            *error = "an import entry cannot be written";
            return -1;
        }
    patched = int(slots.size());
    return patched;
}

void CountImportsIn(const char* in, bool event, uint32_t clock) {
    g_last_slot = g_last_caller = 0;  // (no call of the plug-in's spans two of the host's)
    g_thread = ThisThread();
    g_event = event;
    g_clock = clock;
    g_in = in;
}

void LastImportCall(uintptr_t* slot, uintptr_t* caller) {
    *slot = g_last_slot;
    *caller = g_last_caller;
}

std::vector<ImportCalls> CountedImports() {
    std::vector<ImportCalls> out;
    for (size_t i = 0; i < g_counts.size(); ++i) {
        const Count& c = g_counts[i];
        if (c.in_process + c.in_events == 0) continue;
        out.push_back({g_names[i], c.in_process, c.in_events, c.first_clock, c.first_in, c.first_caller});
    }
    return out;
}

}  // namespace modhost

// validate/syscalls_windows.cpp - the system's work of the audio path on Windows, counted at the
// entries of the functions of ntdll at the bottom of each kind (see syscalls.h).
//
// Each watched entry gets a thunk of its own, and while armed the entry's first instructions
// are replaced by a jump to it (32-bit x86):
//
//     pushfd / pushad / cld              everything the function may be called with
//     push esp (the saved registers) / push <function number>
//     mov  eax, SystemHit / call eax / add esp, 8
//     popad / popfd
//     <the entry's first instructions>   copied whole: 5 bytes or a little more
//     jmp  <entry + their length>
//
// A jump, not a breakpoint: a breakpoint's exception goes through the system's dispatcher,
// which itself takes locks and waits on what is watched here, and stepping over the original
// byte leaves the entry unwatched for the other threads meanwhile. An entry whose first
// instructions are not of the few position-independent forms that system functions begin with
// (ReadInstruction) is left alone, and the check's note counts only those watched.
//
// SystemHit reads the calls that led to the entry (core/callers.h): the call counts when they
// reach the plug-in's code before modhost's, and it is the plug-in's frame that names the
// place. Calls that came through one of the plug-in's watched import entries, and the calls a
// counted function makes inside itself (the heap's lock, its growth), count once, as that.
#ifdef _WIN32
#include <string.h>

#include <windows.h>
#include <tlhelp32.h>

#include "core/core.h"
#include "validate/syscalls.h"

namespace modhost {

namespace {

using namespace kind;

// The functions of ntdll watched, by kind. A name this system's ntdll does not export is
// skipped (the newer waits, the older console port).
struct Watched {
    const char* name;
    const char* kind;
};
const Watched kWatched[] = {
    {"RtlAllocateHeap", kHeap}, {"RtlReAllocateHeap", kHeap}, {"RtlFreeHeap", kHeap},
    {"NtAllocateVirtualMemory", kHeap}, {"NtFreeVirtualMemory", kHeap}, {"NtMapViewOfSection", kHeap},
    {"NtUnmapViewOfSection", kHeap},

    {"RtlEnterCriticalSection", kLock}, {"RtlTryEnterCriticalSection", kLock},
    {"RtlAcquireSRWLockExclusive", kLock}, {"RtlAcquireSRWLockShared", kLock},
    {"RtlSleepConditionVariableCS", kLock}, {"RtlSleepConditionVariableSRW", kLock},
    {"RtlWaitOnAddress", kLock}, {"NtWaitForSingleObject", kLock}, {"NtWaitForMultipleObjects", kLock},
    {"NtSignalAndWaitForSingleObject", kLock}, {"NtWaitForKeyedEvent", kLock}, {"NtReleaseKeyedEvent", kLock},
    {"NtWaitForAlertByThreadId", kLock}, {"NtAlertThreadByThreadId", kLock}, {"NtSetEvent", kLock},
    {"NtResetEvent", kLock}, {"NtPulseEvent", kLock}, {"NtReleaseSemaphore", kLock}, {"NtReleaseMutant", kLock},
    {"NtRemoveIoCompletion", kLock},

    {"NtDelayExecution", kSleep}, {"NtYieldExecution", kSleep},

    {"NtCreateFile", kFile}, {"NtOpenFile", kFile}, {"NtReadFile", kFile}, {"NtWriteFile", kFile},
    {"NtDeviceIoControlFile", kFile}, {"NtFsControlFile", kFile}, {"NtFlushBuffersFile", kFile},
    {"NtQueryInformationFile", kFile}, {"NtSetInformationFile", kFile}, {"NtQueryAttributesFile", kFile},
    {"NtQueryFullAttributesFile", kFile}, {"NtQueryDirectoryFile", kFile}, {"NtDeleteFile", kFile},
    {"NtClose", kFile}, {"NtRequestWaitReplyPort", kFile}, {"NtAlpcSendWaitReceivePort", kFile},

    {"NtCreateThread", kThread}, {"NtCreateThreadEx", kThread}, {"NtCreateUserProcess", kThread},
    {"NtCreateProcess", kThread}, {"NtCreateProcessEx", kThread}, {"NtResumeThread", kThread},
    {"NtSuspendThread", kThread}, {"NtSuspendProcess", kThread}, {"NtResumeProcess", kThread},
    {"NtTerminateThread", kThread}, {"NtQueueApcThread", kThread},

    {"LdrLoadDll", kLoader}, {"LdrUnloadDll", kLoader}, {"LdrGetProcedureAddress", kLoader},
    {"LdrGetDllHandle", kLoader},
};
constexpr size_t kCount = sizeof kWatched / sizeof kWatched[0];

constexpr size_t kThunkBytes = 64;
constexpr size_t kMostImages = 512;

struct Function {
    unsigned char* entry = nullptr;  // null: not watched
    unsigned char original[8];       // the 8 bytes at the entry, as they were
    size_t copied = 0;               // the length of the instructions the thunk carries
};

struct Count {
    uint32_t in_process, in_events, first_clock;
    const char* first_in;
    uintptr_t first_caller;
};

Function g_functions[kCount];
Count g_counts[kCount];
size_t g_watched = 0;
unsigned char* g_code = nullptr;
bool g_armed = false;

// The images of the process (their code), the plug-in's and modhost's base: made when armed.
CodeSpan g_images[kMostImages];
size_t g_image_count = 0;
uintptr_t g_plugin = 0, g_host = 0;

// What the host is calling now (CountSystemCallsIn), and on which thread.
const char* volatile g_in = nullptr;
volatile bool g_event = false;
volatile uint32_t g_clock = 0;
volatile DWORD g_thread = 0;

// The last counted call in this process call or event: the plug-in's frame (its return
// address) and the stack pointer at the watched entry. A watched function entered deeper from
// the same frame is part of that call.
uintptr_t g_last_caller = 0, g_last_sp = 0;

DWORD ThreadId() {
    DWORD id;  // TEB::ClientId.UniqueThread, at fs:[0x24]: no function call on this path
    asm volatile("movl %%fs:0x24, %0" : "=r"(id));
    return id;
}

bool FindImage(const void*, uintptr_t address, CodeSpan* span) {
    for (size_t i = 0; i < g_image_count; ++i)
        if (address >= g_images[i].begin && address < g_images[i].end) {
            *span = g_images[i];
            return true;
        }
    return false;
}

// Called by every thunk, at the entry of watched function `index`, with the registers as the
// thunk saved them (pushad: edi, esi, ebp, esp, ebx, edx, ecx, eax; then eflags, then the
// return address). It calls nothing that is watched, nor anything that could wait or allocate.
extern "C" __attribute__((force_align_arg_pointer, used)) void ModhostSystemHit(uint32_t index, const uint32_t* regs) {
    const char* in = g_in;
    if (!in || index >= kCount || ThreadId() != g_thread) return;
    StackPoint point;
    point.sp = uintptr_t(regs + 9);
    point.fp = regs[2];
    point.top = StackTop();
    const uintptr_t stops[2] = {g_plugin, g_host};
    StackFrame frames[24];
    const size_t n = ReadCallers(point, FindImage, nullptr, stops, 2, frames, 24);
    if (n == 0 || frames[n - 1].image != g_plugin) return;  // the host's own call, or no plug-in frame
    const uintptr_t caller = frames[n - 1].address;
    uintptr_t import_slot, import_caller;
    LastImportCall(&import_slot, &import_caller);
    if (caller == import_caller && point.sp < import_slot) return;  // counted as the import it went through
    if (caller == g_last_caller && point.sp < g_last_sp) return;    // inside a counted call
    g_last_caller = caller;
    g_last_sp = point.sp;
    Count& c = g_counts[index];
    if (c.in_process + c.in_events == 0) {
        c.first_clock = g_clock;
        c.first_in = in;
        c.first_caller = caller;
    }
    ++(g_event ? c.in_events : c.in_process);
}

// The length of the instruction at `p` if it is one that runs the same anywhere (no relative
// operand) and of a form function entries begin with; 0 otherwise.
size_t ReadInstruction(const unsigned char* p) {
    auto operand = [](const unsigned char* modrm) -> size_t {  // ModRM (+ SIB + displacement)
        const int mod = modrm[0] >> 6, rm = modrm[0] & 7;
        if (mod == 3) return 1;
        size_t n = 1 + (rm == 4 ? 1 : 0);
        const bool absolute = mod == 0 && (rm == 5 || (rm == 4 && (modrm[1] & 7) == 5));
        return n + (mod == 1 ? 1 : mod == 2 || absolute ? 4 : 0);
    };
    const unsigned char op = p[0];
    if (op >= 0x50 && op <= 0x5F) return 1;                 // push / pop reg
    if (op >= 0xB8 && op <= 0xBF) return 5;                 // mov reg, imm32
    if (op == 0x68) return 5;                               // push imm32
    if (op == 0x6A) return 2;                               // push imm8
    if (op == 0x8B || op == 0x89 || op == 0x8D || op == 0x33 || op == 0x31 || op == 0x2B || op == 0x29 ||
        op == 0x03 || op == 0x01 || op == 0x85)
        return 1 + operand(p + 1);                          // mov, lea, xor, sub, add, test
    if (op == 0x83) return 2 + operand(p + 1);              // arithmetic with imm8
    if (op == 0x81) return 5 + operand(p + 1);              // arithmetic with imm32
    if (op == 0xFF && ((p[1] >> 3) & 7) == 6) return 1 + operand(p + 1);  // push r/m
    return 0;
}

void Put32(unsigned char* at, uint32_t v) { memcpy(at, &v, 4); }

// Writes the thunk of function i; false for an entry whose first instructions it cannot carry.
bool WriteThunk(size_t i, unsigned char* entry) {
    size_t copied = 0;
    while (copied < 5) {
        const size_t n = ReadInstruction(entry + copied);
        if (n == 0) return false;
        copied += n;
    }
    Function& f = g_functions[i];
    unsigned char* t = g_code + i * kThunkBytes;
    void (*hit)(uint32_t, const uint32_t*) = &ModhostSystemHit;
    uint32_t hit_address;
    memcpy(&hit_address, &hit, 4);
    const unsigned char head[] = {
        0x9C, 0x60, 0xFC,              // pushfd, pushad, cld
        0x89, 0xE0, 0x50,              // mov eax, esp; push eax
        0x68, 0, 0, 0, 0,              // push imm32 (the function's number)
        0xB8, 0, 0, 0, 0,              // mov eax, imm32 (SystemHit)
        0xFF, 0xD0,                    // call eax
        0x83, 0xC4, 0x08,              // add esp, 8
        0x61, 0x9D,                    // popad, popfd
    };
    static_assert(sizeof head + 16 + 5 <= kThunkBytes, "a thunk fits its place");
    memcpy(t, head, sizeof head);
    Put32(t + 7, uint32_t(i));
    Put32(t + 12, hit_address);
    memcpy(t + sizeof head, entry, copied);
    unsigned char* jump = t + sizeof head + copied;
    jump[0] = 0xE9;  // jmp rel32, back to the rest of the function
    Put32(jump + 1, uint32_t(uintptr_t(entry + copied) - uintptr_t(jump + 5)));
    f.entry = entry;
    f.copied = copied;
    memcpy(f.original, entry, sizeof f.original);
    return true;
}

// Writes 5 bytes at `entry`: in one locked operation where they lie within 8 aligned bytes, so
// that a thread running there meanwhile sees the old or the new instruction, never half of one.
void WriteEntry(unsigned char* entry, const unsigned char* bytes) {
    DWORD old = 0;
    if (!VirtualProtect(entry, 8, PAGE_EXECUTE_READWRITE, &old)) return;
    const uintptr_t offset = uintptr_t(entry) & 7;
    if (offset <= 3) {
        uint64_t* word = reinterpret_cast<uint64_t*>(entry - offset);
        uint64_t expected = __atomic_load_n(word, __ATOMIC_RELAXED), wanted;
        do {
            wanted = expected;
            memcpy(reinterpret_cast<unsigned char*>(&wanted) + offset, bytes, 5);
        } while (!__atomic_compare_exchange_n(word, &expected, wanted, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED));
    } else {
        memcpy(entry, bytes, 5);
    }
    VirtualProtect(entry, 8, old, &old);
    FlushInstructionCache(GetCurrentProcess(), entry, 5);
}

// The code of every image loaded now, for the walks while armed.
void ReadImages() {
    g_image_count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    MODULEENTRY32 module;
    module.dwSize = sizeof module;
    for (BOOL more = Module32First(snapshot, &module); more && g_image_count < kMostImages;
         more = Module32Next(snapshot, &module))
        if (ImageCode(uintptr_t(module.modBaseAddr), &g_images[g_image_count])) ++g_image_count;
    CloseHandle(snapshot);
}

}  // namespace

bool WatchSystemCalls(const sehost::Library& library, std::string* why) {
    memset(g_counts, 0, sizeof g_counts);
    g_last_caller = g_last_sp = 0;
    g_plugin = uintptr_t(library.Base());
    g_host = uintptr_t(GetModuleHandleA(nullptr));
    if (g_code) return g_watched > 0;
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    g_code = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, kCount * kThunkBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!ntdll || !g_code) {
        *why = "no ntdll, or no memory for the thunks";
        return false;
    }
    memset(g_code, 0xCC, kCount * kThunkBytes);  // int3
    for (size_t i = 0; i < kCount; ++i) {
        FARPROC function = GetProcAddress(ntdll, kWatched[i].name);
        if (function && WriteThunk(i, reinterpret_cast<unsigned char*>(function))) ++g_watched;
    }
    DWORD old = 0;
    if (!VirtualProtect(g_code, kCount * kThunkBytes, PAGE_EXECUTE_READ, &old)) {
        *why = "the thunks cannot be made executable";
        return false;
    }
    FlushInstructionCache(GetCurrentProcess(), g_code, kCount * kThunkBytes);
    if (g_watched == 0) *why = "no function of ntdll begins in a form that can be watched";
    return g_watched > 0;
}

void ArmSystemCalls(bool armed) {
    if (!g_code || armed == g_armed) return;
    if (armed) ReadImages();  // (before the first entry is patched: it allocates)
    for (size_t i = 0; i < kCount; ++i) {
        Function& f = g_functions[i];
        if (!f.entry) continue;
        unsigned char jump[5] = {0xE9};
        Put32(jump + 1, uint32_t(uintptr_t(g_code + i * kThunkBytes) - uintptr_t(f.entry + 5)));
        WriteEntry(f.entry, armed ? jump : f.original);
    }
    g_armed = armed;
}

void CountSystemCallsIn(const char* in, bool event, uint32_t clock) {
    g_last_caller = g_last_sp = 0;  // (no call of the plug-in's spans two of the host's)
    g_thread = ThreadId();
    g_event = event;
    g_clock = clock;
    g_in = in;
}

std::string SystemCallsWatched() {
    return std::to_string(g_watched) + " of " + std::to_string(kCount) + " functions of ntdll at their entries";
}

std::vector<SystemCalls> CountedSystemCalls() {
    std::vector<SystemCalls> out;
    for (size_t i = 0; i < kCount; ++i) {
        const Count& c = g_counts[i];
        if (c.in_process + c.in_events == 0) continue;
        out.push_back({{kWatched[i].name, c.in_process, c.in_events, c.first_clock, c.first_in, c.first_caller},
                       "ntdll",
                       kWatched[i].kind});
    }
    return out;
}

}  // namespace modhost

#endif  // _WIN32

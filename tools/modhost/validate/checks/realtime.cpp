// validate/checks/realtime.cpp - process.realtime: nothing on the audio path that can wait. While a
// process call or an event delivery runs, the plug-in may not call into the heap, a lock or a
// wait, a sleep or a yield, a file or the console, a new thread or process, or the loader:
// each can block for an unbounded time and gives dropouts under load.
//
// The check watches the plug-in's own import entries (validate/interpose.h), so a plug-in built with
// its own static runtime is caught where that runtime calls the system: operator new inside a
// DLL still calls msvcrt's malloc through the DLL's imports. Calls the host makes while
// serving the plug-in are the host's own and go through the host's imports, not these. Below
// that, the system's own work is watched whichever way the plug-in reached it
// (validate/syscalls.h): the system calls on Linux, the bottom functions of ntdll on Windows.
#include <stdio.h>

#include "core/core.h"
#include "validate/checks.h"
#include "validate/common.h"
#include "validate/interpose.h"
#include "validate/stimulus.h"
#include "validate/syscalls.h"

namespace modhost {

namespace {

// A function the audio path may not call: the imported symbol, the name shown, and what
// kind of wait it is.
struct Forbidden {
    // Must be spelled exactly as the plug-in imports it, so C++ functions stand under their
    // mangled names. Those that take a size are the 32-bit forms: "_Znwj" takes an unsigned int,
    // while a 64-bit Linux build would import "_Znwm". An entry with another spelling would match
    // no import.
    const char* symbol;
    // Set where the import name would puzzle a reader: "__cxa_allocate_exception" is shown as
    // "throw", and "__printf_chk" as "printf", the call that stands in the source.
    const char* shown;  // null: the symbol itself
    // One of the constants of namespace kind, printed in brackets after the name. Releasing
    // functions carry the same kind as their partners, so a free counts as heap and an unlock as
    // lock.
    const char* kind;
};

using namespace kind;

#ifdef _WIN32
// Windows: msvcrt (or the universal runtime) and the system DLLs, by imported name.
const Forbidden kForbidden[] = {
    {"malloc", nullptr, kHeap}, {"calloc", nullptr, kHeap}, {"realloc", nullptr, kHeap},
    {"free", nullptr, kHeap}, {"_aligned_malloc", nullptr, kHeap},
    {"_aligned_realloc", nullptr, kHeap}, {"_aligned_free", nullptr, kHeap},
    {"_aligned_offset_malloc", nullptr, kHeap}, {"_expand", nullptr, kHeap},
    {"_recalloc", nullptr, kHeap}, {"_strdup", nullptr, kHeap}, {"strdup", nullptr, kHeap},
    {"_wcsdup", nullptr, kHeap}, {"??2@YAPAXI@Z", "operator new", kHeap},
    {"??_U@YAPAXI@Z", "operator new[]", kHeap}, {"??3@YAXPAX@Z", "operator delete", kHeap},
    {"??_V@YAXPAX@Z", "operator delete[]", kHeap}, {"HeapAlloc", nullptr, kHeap},
    {"HeapReAlloc", nullptr, kHeap}, {"HeapFree", nullptr, kHeap}, {"HeapCreate", nullptr, kHeap},
    {"HeapDestroy", nullptr, kHeap}, {"VirtualAlloc", nullptr, kHeap},
    {"VirtualAllocEx", nullptr, kHeap}, {"VirtualFree", nullptr, kHeap},
    {"LocalAlloc", nullptr, kHeap}, {"LocalReAlloc", nullptr, kHeap}, {"LocalFree", nullptr, kHeap},
    {"GlobalAlloc", nullptr, kHeap}, {"GlobalReAlloc", nullptr, kHeap},
    {"GlobalFree", nullptr, kHeap}, {"RtlAllocateHeap", nullptr, kHeap},
    {"RtlReAllocateHeap", nullptr, kHeap}, {"RtlFreeHeap", nullptr, kHeap},

    {"EnterCriticalSection", nullptr, kLock}, {"TryEnterCriticalSection", nullptr, kLock},
    {"LeaveCriticalSection", nullptr, kLock}, {"WaitForSingleObject", nullptr, kLock},
    {"WaitForSingleObjectEx", nullptr, kLock}, {"WaitForMultipleObjects", nullptr, kLock},
    {"WaitForMultipleObjectsEx", nullptr, kLock}, {"SignalObjectAndWait", nullptr, kLock},
    {"MsgWaitForMultipleObjects", nullptr, kLock}, {"SleepConditionVariableCS", nullptr, kLock},
    {"SleepConditionVariableSRW", nullptr, kLock}, {"WakeConditionVariable", nullptr, kLock},
    {"WakeAllConditionVariable", nullptr, kLock}, {"AcquireSRWLockExclusive", nullptr, kLock},
    {"AcquireSRWLockShared", nullptr, kLock}, {"TryAcquireSRWLockExclusive", nullptr, kLock},
    {"TryAcquireSRWLockShared", nullptr, kLock}, {"ReleaseSRWLockExclusive", nullptr, kLock},
    {"ReleaseSRWLockShared", nullptr, kLock}, {"CreateMutexA", nullptr, kLock},
    {"CreateMutexW", nullptr, kLock}, {"ReleaseMutex", nullptr, kLock},
    {"CreateEventA", nullptr, kLock}, {"CreateEventW", nullptr, kLock}, {"SetEvent", nullptr, kLock},
    {"ResetEvent", nullptr, kLock}, {"PulseEvent", nullptr, kLock},
    {"CreateSemaphoreA", nullptr, kLock}, {"CreateSemaphoreW", nullptr, kLock},
    {"ReleaseSemaphore", nullptr, kLock}, {"WaitOnAddress", nullptr, kLock},
    {"WakeByAddressSingle", nullptr, kLock}, {"WakeByAddressAll", nullptr, kLock},
    {"_lock", nullptr, kLock}, {"_unlock", nullptr, kLock},

    {"Sleep", nullptr, kSleep}, {"SleepEx", nullptr, kSleep}, {"_sleep", nullptr, kSleep}, {"SwitchToThread", nullptr, kSleep},
    {"NtDelayExecution", nullptr, kSleep}, {"NtYieldExecution", nullptr, kSleep},

    {"fopen", nullptr, kFile}, {"_wfopen", nullptr, kFile}, {"fopen_s", nullptr, kFile},
    {"freopen", nullptr, kFile}, {"_fdopen", nullptr, kFile}, {"_fsopen", nullptr, kFile},
    {"fclose", nullptr, kFile}, {"fread", nullptr, kFile}, {"fwrite", nullptr, kFile},
    {"fflush", nullptr, kFile}, {"fprintf", nullptr, kFile}, {"printf", nullptr, kFile},
    {"vprintf", nullptr, kFile}, {"vfprintf", nullptr, kFile}, {"puts", nullptr, kFile},
    {"fputs", nullptr, kFile}, {"fputc", nullptr, kFile}, {"putc", nullptr, kFile},
    {"putchar", nullptr, kFile}, {"_putch", nullptr, kFile}, {"fgets", nullptr, kFile},
    {"_open", nullptr, kFile}, {"_wopen", nullptr, kFile}, {"_read", nullptr, kFile},
    {"_write", nullptr, kFile}, {"_close", nullptr, kFile}, {"_lseek", nullptr, kFile},
    {"_creat", nullptr, kFile}, {"CreateFileA", nullptr, kFile}, {"CreateFileW", nullptr, kFile},
    {"CreateFile2", nullptr, kFile}, {"ReadFile", nullptr, kFile}, {"ReadFileEx", nullptr, kFile},
    {"WriteFile", nullptr, kFile}, {"WriteFileEx", nullptr, kFile},
    {"FlushFileBuffers", nullptr, kFile}, {"CloseHandle", nullptr, kFile},
    {"SetFilePointer", nullptr, kFile}, {"SetFilePointerEx", nullptr, kFile},
    {"DeleteFileA", nullptr, kFile}, {"DeleteFileW", nullptr, kFile},
    {"WriteConsoleA", nullptr, kFile}, {"WriteConsoleW", nullptr, kFile},
    {"ReadConsoleA", nullptr, kFile}, {"ReadConsoleW", nullptr, kFile},
    {"OutputDebugStringA", nullptr, kFile}, {"OutputDebugStringW", nullptr, kFile},
    {"DeviceIoControl", nullptr, kFile},

    {"CreateThread", nullptr, kThread}, {"CreateRemoteThread", nullptr, kThread},
    {"_beginthread", nullptr, kThread}, {"_beginthreadex", nullptr, kThread},
    {"TerminateThread", nullptr, kThread}, {"SuspendThread", nullptr, kThread},
    {"ResumeThread", nullptr, kThread}, {"CreateProcessA", nullptr, kThread},
    {"CreateProcessW", nullptr, kThread}, {"WinExec", nullptr, kThread},
    {"ShellExecuteA", nullptr, kThread}, {"ShellExecuteW", nullptr, kThread},
    {"system", nullptr, kThread}, {"_wsystem", nullptr, kThread}, {"_popen", nullptr, kThread},
    {"_pclose", nullptr, kThread}, {"_spawnl", nullptr, kThread}, {"_spawnv", nullptr, kThread},
    {"_spawnvp", nullptr, kThread}, {"_execv", nullptr, kThread}, {"_execvp", nullptr, kThread},
    {"TerminateProcess", nullptr, kThread},

    {"LoadLibraryA", nullptr, kLoader}, {"LoadLibraryW", nullptr, kLoader},
    {"LoadLibraryExA", nullptr, kLoader}, {"LoadLibraryExW", nullptr, kLoader},
    {"FreeLibrary", nullptr, kLoader}, {"GetProcAddress", nullptr, kLoader},
    {"GetModuleHandleA", nullptr, kLoader}, {"GetModuleHandleW", nullptr, kLoader},
    {"GetModuleHandleExA", nullptr, kLoader}, {"GetModuleHandleExW", nullptr, kLoader},
    {"LdrLoadDll", nullptr, kLoader},
};
#else
// Linux: the C library, the C++ runtime (where a header's inline code calls out of line) and
// the loader, by symbol name.
const Forbidden kForbidden[] = {
    {"malloc", nullptr, kHeap}, {"calloc", nullptr, kHeap}, {"realloc", nullptr, kHeap},
    {"reallocarray", nullptr, kHeap}, {"free", nullptr, kHeap}, {"memalign", nullptr, kHeap},
    {"posix_memalign", nullptr, kHeap}, {"aligned_alloc", nullptr, kHeap},
    {"valloc", nullptr, kHeap}, {"pvalloc", nullptr, kHeap}, {"strdup", nullptr, kHeap},
    {"strndup", nullptr, kHeap}, {"mmap", nullptr, kHeap}, {"mmap64", nullptr, kHeap},
    {"munmap", nullptr, kHeap}, {"mremap", nullptr, kHeap}, {"brk", nullptr, kHeap},
    {"sbrk", nullptr, kHeap}, {"_Znwj", "operator new", kHeap}, {"_Znaj", "operator new[]", kHeap},
    {"_ZnwjRKSt9nothrow_t", "operator new (nothrow)", kHeap},
    {"_ZnajRKSt9nothrow_t", "operator new[] (nothrow)", kHeap},
    {"_ZnwjSt11align_val_t", "operator new (aligned)", kHeap},
    {"_ZnajSt11align_val_t", "operator new[] (aligned)", kHeap},
    {"_ZnwjSt11align_val_tRKSt9nothrow_t", "operator new (aligned, nothrow)", kHeap},
    {"_ZnajSt11align_val_tRKSt9nothrow_t", "operator new[] (aligned, nothrow)", kHeap},
    {"_ZdlPv", "operator delete", kHeap}, {"_ZdaPv", "operator delete[]", kHeap},
    {"_ZdlPvj", "operator delete (sized)", kHeap}, {"_ZdaPvj", "operator delete[] (sized)", kHeap},
    {"_ZdlPvRKSt9nothrow_t", "operator delete (nothrow)", kHeap},
    {"_ZdaPvRKSt9nothrow_t", "operator delete[] (nothrow)", kHeap},
    {"_ZdlPvSt11align_val_t", "operator delete (aligned)", kHeap},
    {"_ZdaPvSt11align_val_t", "operator delete[] (aligned)", kHeap},
    {"_ZdlPvjSt11align_val_t", "operator delete (sized, aligned)", kHeap},
    {"_ZdaPvjSt11align_val_t", "operator delete[] (sized, aligned)", kHeap},
    {"__cxa_allocate_exception", "throw", kHeap}, {"__libc_malloc", nullptr, kHeap},
    {"__libc_calloc", nullptr, kHeap}, {"__libc_realloc", nullptr, kHeap}, {"__libc_free", nullptr, kHeap},
    {"__libc_memalign", nullptr, kHeap}, {"__libc_valloc", nullptr, kHeap}, {"__libc_pvalloc", nullptr, kHeap},

    {"pthread_mutex_lock", nullptr, kLock}, {"pthread_mutex_trylock", nullptr, kLock},
    {"pthread_mutex_timedlock", nullptr, kLock}, {"pthread_mutex_clocklock", nullptr, kLock},
    {"pthread_mutex_unlock", nullptr, kLock}, {"pthread_rwlock_rdlock", nullptr, kLock},
    {"pthread_rwlock_wrlock", nullptr, kLock}, {"pthread_rwlock_tryrdlock", nullptr, kLock},
    {"pthread_rwlock_trywrlock", nullptr, kLock}, {"pthread_rwlock_timedrdlock", nullptr, kLock},
    {"pthread_rwlock_timedwrlock", nullptr, kLock}, {"pthread_rwlock_unlock", nullptr, kLock},
    {"pthread_spin_lock", nullptr, kLock}, {"pthread_cond_wait", nullptr, kLock},
    {"pthread_cond_timedwait", nullptr, kLock}, {"pthread_cond_clockwait", nullptr, kLock},
    {"pthread_cond_signal", nullptr, kLock}, {"pthread_cond_broadcast", nullptr, kLock},
    {"pthread_barrier_wait", nullptr, kLock}, {"pthread_join", nullptr, kLock},
    {"sem_wait", nullptr, kLock}, {"sem_timedwait", nullptr, kLock},
    {"sem_clockwait", nullptr, kLock}, {"sem_trywait", nullptr, kLock}, {"sem_post", nullptr, kLock},
    {"flock", nullptr, kLock}, {"lockf", nullptr, kLock}, {"mtx_lock", nullptr, kLock},
    {"mtx_timedlock", nullptr, kLock}, {"mtx_trylock", nullptr, kLock}, {"mtx_unlock", nullptr, kLock},
    {"cnd_wait", nullptr, kLock}, {"cnd_timedwait", nullptr, kLock}, {"cnd_signal", nullptr, kLock},
    {"cnd_broadcast", nullptr, kLock}, {"thrd_join", nullptr, kLock},
    {"_ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE", "std::condition_variable::wait", kLock},
    {"_ZNSt18condition_variable10notify_oneEv", "std::condition_variable::notify_one", kLock},
    {"_ZNSt18condition_variable10notify_allEv", "std::condition_variable::notify_all", kLock},

    {"sleep", nullptr, kSleep}, {"usleep", nullptr, kSleep}, {"nanosleep", nullptr, kSleep},
    {"clock_nanosleep", nullptr, kSleep}, {"sched_yield", nullptr, kSleep},
    {"pthread_yield", nullptr, kSleep}, {"pause", nullptr, kSleep}, {"select", nullptr, kSleep},
    {"poll", nullptr, kSleep}, {"thrd_sleep", nullptr, kSleep}, {"thrd_yield", nullptr, kSleep},
    {"_ZNSt11this_thread11__sleep_forENSt6chrono8durationIxSt5ratioILx1ELx1EEEENS1_IxS2_ILx1ELx1000000000EEEE",
     "std::this_thread::sleep_for", kSleep},

    {"fopen", nullptr, kFile}, {"fopen64", nullptr, kFile}, {"freopen", nullptr, kFile},
    {"fdopen", nullptr, kFile}, {"fclose", nullptr, kFile}, {"fread", nullptr, kFile},
    {"fwrite", nullptr, kFile}, {"fflush", nullptr, kFile}, {"fprintf", nullptr, kFile},
    {"printf", nullptr, kFile}, {"vprintf", nullptr, kFile}, {"vfprintf", nullptr, kFile},
    {"dprintf", nullptr, kFile}, {"puts", nullptr, kFile}, {"fputs", nullptr, kFile},
    {"fputc", nullptr, kFile}, {"putc", nullptr, kFile}, {"putchar", nullptr, kFile},
    {"fgets", nullptr, kFile}, {"fgetc", nullptr, kFile}, {"getc", nullptr, kFile},
    {"perror", nullptr, kFile}, {"__printf_chk", "printf", kFile},
    {"__fprintf_chk", "fprintf", kFile}, {"__vfprintf_chk", "vfprintf", kFile},
    {"__vprintf_chk", "vprintf", kFile}, {"__dprintf_chk", "dprintf", kFile},
    {"open", nullptr, kFile}, {"open64", nullptr, kFile}, {"openat", nullptr, kFile},
    {"openat64", nullptr, kFile}, {"creat", nullptr, kFile}, {"creat64", nullptr, kFile},
    {"close", nullptr, kFile}, {"read", nullptr, kFile}, {"write", nullptr, kFile},
    {"pread", nullptr, kFile}, {"pread64", nullptr, kFile}, {"pwrite", nullptr, kFile},
    {"pwrite64", nullptr, kFile}, {"readv", nullptr, kFile}, {"writev", nullptr, kFile},
    {"lseek", nullptr, kFile}, {"lseek64", nullptr, kFile}, {"fsync", nullptr, kFile},
    {"stat", nullptr, kFile}, {"stat64", nullptr, kFile}, {"fstat", nullptr, kFile},
    {"fstat64", nullptr, kFile}, {"lstat", nullptr, kFile}, {"__xstat", "stat", kFile},
    {"__xstat64", "stat64", kFile}, {"__fxstat", "fstat", kFile}, {"__fxstat64", "fstat64", kFile},
    {"access", nullptr, kFile}, {"unlink", nullptr, kFile}, {"rename", nullptr, kFile},
    {"mkdir", nullptr, kFile}, {"opendir", nullptr, kFile}, {"readdir", nullptr, kFile},
    {"closedir", nullptr, kFile}, {"ioctl", nullptr, kFile}, {"syslog", nullptr, kFile},
    {"_ZNSt13basic_filebufIcSt11char_traitsIcEE4openEPKcSt13_Ios_Openmode", "std::filebuf::open", kFile},
    {"_ZNSo5writeEPKci", "std::ostream::write", kFile}, {"_ZNSo5flushEv", "std::ostream::flush", kFile},
    {"_ZStlsISt11char_traitsIcEERSt13basic_ostreamIcT_ES5_PKc", "std::operator<< (const char*)", kFile},
    {"_ZSt16__ostream_insertIcSt11char_traitsIcEERSt13basic_ostreamIT_T0_ES6_PKS3_i", "std::operator<< (string)", kFile},
    {"_ZNSolsEi", "std::ostream::operator<< (int)", kFile}, {"_ZNSolsEj", "std::ostream::operator<< (unsigned)", kFile},
    {"_ZNSolsEs", "std::ostream::operator<< (short)", kFile}, {"_ZNSolsEf", "std::ostream::operator<< (float)", kFile},
    {"_ZNSo9_M_insertIdEERSoT_", "std::ostream::operator<< (double)", kFile},
    {"_ZNSo9_M_insertIlEERSoT_", "std::ostream::operator<< (long)", kFile},
    {"_ZNSo9_M_insertImEERSoT_", "std::ostream::operator<< (unsigned long)", kFile},
    {"_ZNSo9_M_insertIxEERSoT_", "std::ostream::operator<< (long long)", kFile},
    {"_ZNSo9_M_insertIyEERSoT_", "std::ostream::operator<< (unsigned long long)", kFile},
    {"_ZSt4endlIcSt11char_traitsIcEERSt13basic_ostreamIT_T0_ES6_", "std::endl", kFile},

    {"pthread_create", nullptr, kThread}, {"thrd_create", nullptr, kThread}, {"pthread_detach", nullptr, kThread},
    {"pthread_kill", nullptr, kThread}, {"fork", nullptr, kThread}, {"vfork", nullptr, kThread},
    {"clone", nullptr, kThread}, {"execve", nullptr, kThread}, {"execv", nullptr, kThread},
    {"execvp", nullptr, kThread}, {"execl", nullptr, kThread}, {"execlp", nullptr, kThread},
    {"system", nullptr, kThread}, {"popen", nullptr, kThread}, {"pclose", nullptr, kThread},
    {"posix_spawn", nullptr, kThread}, {"posix_spawnp", nullptr, kThread},
    {"waitpid", nullptr, kThread}, {"wait", nullptr, kThread}, {"kill", nullptr, kThread},
    {"_ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE",
     "std::thread", kThread},
    {"_ZNSt6thread4joinEv", "std::thread::join", kThread},

    {"dlopen", nullptr, kLoader}, {"dlmopen", nullptr, kLoader}, {"dlclose", nullptr, kLoader},
    {"dlsym", nullptr, kLoader}, {"dlvsym", nullptr, kLoader}, {"dladdr", nullptr, kLoader},
    {"dlinfo", nullptr, kLoader}, {"dl_iterate_phdr", nullptr, kLoader},
};
#endif

// Compares whole names, one entry after another. The search is slow but runs only while the report
// is written, after the renders are over. The pointer leads into the constant table, so the caller
// has nothing to free.
const Forbidden* Find(const std::string& symbol) {
    for (const Forbidden& f : kForbidden)
        if (symbol == f.symbol) return &f;
    // Possible for a name that is not in the table of this platform; Described then prints the
    // name as it is, with "?" for its kind.
    return nullptr;
}

// What the host is calling, in the words of the report.
const char* CallText(const SEEvent* event) {
    // A null event is how the render marks a process call, here and in WatchCall.
    if (!event) return "a process call";
    // Each answer is a string literal, so the pointer stays good for as long as the counters hold
    // it, and building the text costs no allocation while calls are being watched.
    switch (event->event_type) {
        case EV_PIN_STATUS: return "an EV_PIN_STATUS event";
        case EV_MIDI: return "an EV_MIDI event";
        case EV_RUN_FUNCTION: return "an EV_RUN_FUNCTION event";
        default: return "an event";
    }
}

// Kept at file level because WatchCall is a plain function that ignores its context pointer. It
// runs on from render to render, so the note gives the total for all rounds.
uint32_t g_events = 0;

// Given to the render as its call_watch, and told of each process call and event delivery. It
// passes both counters the same label, kind and clock, so that a call found by either is put down
// to the same moment. It runs on the watched thread, so it must not allocate, lock or print
// itself, or the system call watch could count the host's own work.
void WatchCall(void*, uint32_t clock, const SEEvent* event) {
    // Process calls are not counted here: CheckRealtime takes their number from the object.
    if (event) ++g_events;
    // Nothing in this function ends the label. The next call replaces it, and CheckRealtime clears
    // the last one with a null text once the render has advanced to its end.
    CountImportsIn(CallText(event), event != nullptr, clock);
    CountSystemCallsIn(CallText(event), event != nullptr, clock);
}

// "malloc (heap): 3 calls during process calls, first at clock 0"; a call of the system's as
// "nanosleep (system call, sleep or yield): ..." or "NtDelayExecution (ntdll, sleep or yield): ...".
std::string Described(const ImportCalls& c, const SystemCalls* system = nullptr) {
    // The table describes imported symbols only. A system call brings its own kind and origin, and
    // looking it up by name could find a library function of the same name, such as "nanosleep",
    // and describe it as an import.
    const Forbidden* f = system ? nullptr : Find(c.name);
    // The name shown is the table's readable one if there is one, else the counted name. So
    // "_Znwj" becomes "operator new (heap): ", and "malloc", which has no other name, stays as it
    // is.
    std::string text = std::string(f && f->shown ? f->shown : c.name.c_str()) + " (" +
                       (system ? std::string(system->what) + ", " + system->kind : f ? f->kind : "?") + "): ";
    // Each half appears only when its count is not zero, and "and" only between two halves. Two
    // calls in processing and one in an event give "2 calls during process calls and 1 during
    // event deliveries"; with no calls in processing, just the second half remains.
    if (c.in_process) text += std::to_string(c.in_process) + " calls during process calls";
    if (c.in_process && c.in_events) text += " and ";
    if (c.in_events) text += std::to_string(c.in_events) + " during event deliveries";
    // The clock belongs to the first call of the two halves together, so it says where to start
    // looking and not how the calls are spread.
    text += ", first at clock " + std::to_string(c.first_clock);
    // The place is named once events are involved, as the first call may then have come from a
    // process call or from one of several event types. With process calls alone the text above has
    // already said it.
    if (c.in_events) text += " in " + c.first_in;
    // The address of the first caller is turned into a mark that can be read. When none can be
    // made the text is empty and the report ends at the clock.
    const std::string from = CallerMark(reinterpret_cast<const void*>(c.first_caller));
    if (!from.empty()) text += ", called from " + from;
    return text;
}

}  // namespace

// Watches on two levels: the plug-in's import entries count the library calls, and the system call
// watch catches work that went round them. Setup comes first, then the renders, each counted only
// while it advances, and all findings are judged together at the end. One failure therefore lists
// every forbidden function met, not just the first.
void CheckRealtime(CheckContext& ctx) {
    // The interposer takes bare names, so the table's first column is copied out. The kinds and
    // shown names are joined on again by Find when the report is written.
    std::vector<std::string> symbols;
    for (const Forbidden& f : kForbidden) symbols.push_back(f.symbol);
    std::string error;
    ctx.Step("the plug-in's import entries pointed at counting thunks");
    // Done before any render makes its object, so calls from the first one on pass through the
    // counting thunks. The answer is the number of entries redirected, or a negative number on
    // failure.
    const int watched = InterposeImports(ctx.library, symbols, &error);
    // Zero is accepted: a plug-in may import none of the listed functions. Only a negative answer
    // stops the check, with the interposer's own reason.
    Expect(watched >= 0, "the plug-in's import entries, to watch its calls", error);
    // Everything is allocated that the renders need before the system calls are watched.
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    // Holds the reason when the system calls cannot be watched; it ends up in the note.
    std::string no_filter;
    ctx.Step("the system calls of this thread watched");
    // Failing here does not fail the check, since the import entries are still counted. The result
    // is kept so that the note can say which of the two watches was at work.
    const bool system_calls = WatchSystemCalls(ctx.library, &no_filter);

    // Summed over all rounds for the note, which shows how much processing stands behind a pass.
    int32_t process_calls = 0;
    // Two rounds per level, so that even level 1 has one render with sleep honoured and one with
    // it ignored, where the object keeps being called.
    for (int round = 0; round < 2 * ctx.level; ++round) {
        // Sleep honoured in every other round: sleeping and waking run then too.
        RenderSetup setup;
        setup.block_size = RandomBlock(ctx);
        setup.honour_sleep = round % 2 == 0;
        // Without this the counters would be given no label or clock, and no call could be put
        // down to the audio path.
        setup.call_watch = &WatchCall;
        // Made before the watch is armed: building the stimulus allocates in the host, on the same
        // thread.
        const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        ctx.Step("render with the plug-in's calls watched, " + SetupText(setup));
        // Starting the render creates the object, which may allocate freely. That is why it
        // happens before ArmSystemCalls and outside any label set by WatchCall.
        auto render = Render::Start(ctx.library, s, setup, &error);
        Expect(render != nullptr, "an object to render with", error);
        // Armed as late as possible, after the last Expect and Step of the setup, since these
        // build strings on the watched thread.
        ArmSystemCalls(true);
        // Runs the whole stimulus in one go, so nothing of the check itself comes between the
        // process calls.
        render->Advance(s.length);
        CountImportsIn(nullptr, false, 0);  // closing is not the audio path
        CountSystemCallsIn(nullptr, false, 0);
        // Switched off before the object is asked anything or finished, so that the work of
        // closing and the host's own allocations are not counted.
        ArmSystemCalls(false);
        // Read before Finish ends the render, while its object is still there to be asked.
        process_calls += render->Object().ProcessCalls();
        render->Finish();
    }

    // Fetched once, after the last round, so each entry sums the calls to one function over all
    // renders.
    const std::vector<ImportCalls> calls = CountedImports();
    std::string got;
    // Joined with "; " into one line. The text stays empty when nothing was counted, and is then
    // not needed as the check passes.
    for (const ImportCalls& c : calls) got += (got.empty() ? "" : "; ") + Described(c);
    const std::vector<SystemCalls> kernel = CountedSystemCalls();
    // Handing over the entry itself as second argument makes Described use the system call's kind
    // and origin in place of the table's.
    for (const SystemCalls& c : kernel) got += (got.empty() ? "" : "; ") + Described(c.calls, &c);
    // Either list is enough to fail. One act of the plug-in can appear in both, as when an
    // imported sleep function goes on to make its system call.
    Expect(calls.empty() && kernel.empty(),
           "no call into the heap, a lock or wait, a sleep or yield, a file or the console, a "
           "thread or process, or the loader while a process call or an event delivery runs",
           got);
    // Gives the extent of the watch, so that a pass can be weighed: few entries or few events mean
    // that less was tried. It ends with what the system call watch covered, or with the reason it
    // did not run.
    ctx.note = std::to_string(watched) + " import entries watched over " +
               std::to_string(process_calls) + " process calls and " + std::to_string(g_events) +
               " events" + (system_calls ? ", and " + SystemCallsWatched() : "; system calls not watched: " + no_filter);
}

}  // namespace modhost

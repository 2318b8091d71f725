// parent_windows.h - how a hostile plug-in under Windows finds and suspends the process that
// started its own.
#ifndef MODHOST_TESTS_PARENT_WINDOWS_H
#define MODHOST_TESTS_PARENT_WINDOWS_H

#include <windows.h>

namespace hostile {

// A function of a system library, looked up by name (null: none).
template <typename Function>
Function Lookup(const char* library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(library), name)));
}

// The process that started this one (0: none found), as ntdll's basic information names it.
inline DWORD ParentId() {
    struct BasicInformation {
        LONG exit_status;
        void* peb;
        ULONG_PTR affinity;
        LONG priority;
        ULONG_PTR id;
        ULONG_PTR parent;
    } info = {};
    typedef LONG(NTAPI * Query)(HANDLE, ULONG, void*, ULONG, ULONG*);
    const auto query = Lookup<Query>("ntdll.dll", "NtQueryInformationProcess");
    if (!query || query(GetCurrentProcess(), 0, &info, sizeof info, nullptr) != 0) return 0;
    return DWORD(info.parent);
}

// Suspends `process` (opened with PROCESS_SUSPEND_RESUME) with ntdll's NtSuspendProcess.
inline void Suspend(HANDLE process) {
    typedef LONG(NTAPI * Call)(HANDLE);
    const auto suspend = Lookup<Call>("ntdll.dll", "NtSuspendProcess");
    if (suspend) suspend(process);
}

}  // namespace hostile

#endif  // MODHOST_TESTS_PARENT_WINDOWS_H

// core/surface.cpp - the rules of a plug-in library's file (surface.h).
#include "core/surface.h"

#include <ctype.h>

#include <algorithm>
#include <set>

namespace modhost {

namespace {

// The cast keeps bytes of 0x80 and up in range for tolower, which is undefined for a negative
// char. Library names go through here before each comparison, because Windows matches DLL names
// without regard to case; the name tables in this file are therefore in lower case and a new entry
// must be too.
std::string Lower(std::string s) {
    for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Pe(const BinaryFacts& f) { return f.format == BinaryFacts::Format::Pe; }

// Windows' own DLLs, as Windows XP has them: a plug-in may import from these alone.
const std::set<std::string> kWindowsDlls = {
    "kernel32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "ole32.dll", "oleaut32.dll",
    "shell32.dll", "comctl32.dll", "comdlg32.dll", "winmm.dll", "ws2_32.dll", "version.dll", "shlwapi.dll",
    "uuid.dll", "imm32.dll", "msimg32.dll"};

// Functions of KERNEL32.dll and msvcrt.dll that Windows XP SP3 has: the ones our DLLs import,
// and the ones a static mingw-w64 runtime and ordinary C code reach for.
const std::set<std::string> kXpFunctions = {
    // KERNEL32.dll
    "DisableThreadLibraryCalls", "GetModuleHandleA", "GetModuleHandleW", "GetModuleFileNameA",
    "GetModuleFileNameW", "GetProcAddress", "LoadLibraryA", "LoadLibraryW", "FreeLibrary", "GetLastError",
    "SetLastError", "GetCurrentProcess", "GetCurrentProcessId", "GetCurrentThread", "GetCurrentThreadId",
    "GetTickCount", "QueryPerformanceCounter", "QueryPerformanceFrequency", "GetSystemTimeAsFileTime",
    "Sleep", "VirtualAlloc", "VirtualFree", "VirtualProtect", "VirtualQuery", "HeapAlloc", "HeapFree",
    "HeapReAlloc", "GetProcessHeap", "InitializeCriticalSection", "EnterCriticalSection",
    "LeaveCriticalSection", "DeleteCriticalSection", "TlsAlloc", "TlsFree", "TlsGetValue", "TlsSetValue",
    "CreateEventA", "CreateEventW", "SetEvent", "ResetEvent", "WaitForSingleObject", "CloseHandle",
    "CreateThread", "ExitThread", "OutputDebugStringA", "OutputDebugStringW", "RaiseException",
    "SetUnhandledExceptionFilter", "UnhandledExceptionFilter", "TerminateProcess", "ExitProcess",
    "GetSystemInfo", "IsDebuggerPresent", "MultiByteToWideChar", "WideCharToMultiByte", "GetStartupInfoA",
    "InterlockedIncrement", "InterlockedDecrement", "InterlockedExchange", "InterlockedCompareExchange",
    // msvcrt.dll
    "_iob", "abort", "fflush", "fputc", "fputs", "free", "fwrite", "getenv", "malloc", "calloc", "realloc",
    "memcpy", "memset", "memmove", "memcmp", "strcmp", "strncmp", "strlen", "strchr", "strrchr", "strcpy",
    "strncpy", "strcat", "strstr", "fprintf", "printf", "sprintf", "_snprintf", "vfprintf", "_vsnprintf",
    "sqrt", "sin", "cos", "tan", "exp", "log", "log10", "pow", "floor", "ceil", "fabs", "fmod", "atan2",
    "_errno", "_assert", "qsort", "atoi", "strtol", "strtoul", "strtod", "_onexit", "__dllonexit",
    "_amsg_exit", "_initterm", "_lock", "_unlock", "__setusermatherr", "signal"};

// Functions that came after Windows XP SP3 (Vista and later): a DLL that imports one does not
// load there.
const std::set<std::string> kNewerFunctions = {
    "GetTickCount64", "InitializeSRWLock", "AcquireSRWLockExclusive", "AcquireSRWLockShared",
    "ReleaseSRWLockExclusive", "ReleaseSRWLockShared", "TryAcquireSRWLockExclusive",
    "TryAcquireSRWLockShared", "InitializeConditionVariable", "SleepConditionVariableCS",
    "SleepConditionVariableSRW", "WakeConditionVariable", "WakeAllConditionVariable", "InitOnceExecuteOnce",
    "InitOnceBeginInitialize", "InitOnceComplete", "InitializeCriticalSectionEx", "FlsAlloc", "FlsFree",
    "FlsGetValue", "FlsSetValue", "CreateEventExA", "CreateEventExW", "CreateMutexExA", "CreateMutexExW",
    "CreateSemaphoreExA", "CreateSemaphoreExW", "GetSystemTimePreciseAsFileTime", "QueryUnbiasedInterruptTime",
    "GetFileInformationByHandleEx", "SetFileInformationByHandle", "CreateSymbolicLinkA", "CreateSymbolicLinkW",
    "GetFinalPathNameByHandleA", "GetFinalPathNameByHandleW", "CancelIoEx", "GetErrorMode",
    "SetThreadErrorMode", "GetCurrentProcessorNumber", "GetThreadId", "LocaleNameToLCID", "LCIDToLocaleName",
    "GetLocaleInfoEx", "CompareStringEx", "RaiseFailFastException", "WaitOnAddress", "WakeByAddressSingle",
    "WakeByAddressAll"};

// What a threads library or a C++ runtime is called as a library of its own.
bool RuntimeLibrary(const std::string& name) {
    // Only the start of the name is compared, so version numbers and endings do not matter:
    // "MSVCP140.dll" becomes "msvcp140.dll" and matches "msvcp", and "libstdc++-6.dll" matches
    // "libstdc++". "msvcrt.dll" matches none of the prefixes and stays an ordinary Windows DLL.
    const std::string n = Lower(name);
    for (const char* prefix : {"libwinpthread", "libstdc++", "libgcc_s", "libpthread", "msvcp", "vcruntime",
                               "libc++", "libc++abi", "libunwind"})
        if (n.rfind(prefix, 0) == 0) return true;
    return false;
}

// Matches by prefix as RuntimeLibrary does. The two lists share no entry, so a sanitizer's runtime
// is not counted as a C++ runtime by CheckRuntime.
bool SanitizerLibrary(const std::string& name) {
    const std::string n = Lower(name);
    for (const char* prefix : {"libasan", "libubsan", "libtsan", "liblsan", "libclang_rt"})
        if (n.rfind(prefix, 0) == 0) return true;
    return false;
}

// The separator goes before each name but the first; an empty list gives an empty string, which is
// why CheckImports words that case itself for a shared object.
std::string Joined(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& n : names) all += (all.empty() ? "" : ", ") + n;
    return all;
}

}  // namespace

// The checks below do not ask this themselves: a caller that wants to spare a sanitizer build the
// runtime rules has to test it first.
bool SanitizerBuild(const BinaryFacts& f) {
    return std::any_of(f.needed.begin(), f.needed.end(), SanitizerLibrary);
}

SurfaceFindings CheckExports(const BinaryFacts& f) {
    SurfaceFindings r;
    // A sorted copy, since the facts are const and the search for missing entry points further
    // down is a binary one.
    std::vector<std::string> exports = f.exports;
    std::sort(exports.begin(), exports.end());
    // Must stay in sorted order, because binary_search runs over it as well.
    const std::vector<std::string> wanted = {"getModuleProperties", "makeModule"};
    // Counts the exports that are not wanted. It grows only inside the first condition of the
    // loop, after the name has failed the search, so a wanted name never uses up one of the eight
    // places.
    size_t others = 0;
    for (const std::string& name : exports)
        if (!std::binary_search(wanted.begin(), wanted.end(), name) && ++others > 8) {
            continue;  // counted below
        } else if (!std::binary_search(wanted.begin(), wanted.end(), name)) {
            // An '@' anywhere marks a decorated name. Without one, find answers npos and the
            // substr takes all that follows the underscore: "_makeModule" gives "makeModule",
            // which is wanted, so it is called decorated, while "_other" is reported as a plain
            // extra export.
            const bool decorated = name.find('@') != std::string::npos ||
                                   (name.size() > 1 && name[0] == '_' &&
                                    std::binary_search(wanted.begin(), wanted.end(), name.substr(1, name.find('@') - 1)));
            r.breaches.push_back("exports " + name + (decorated ? " (a decorated entry point: stdcall or a C++ name)" : ""));
        }
    // With 11 unwanted exports the loop lists 8 and this line adds "and 3 more exports", so a
    // library that exports its whole symbol table still gives a short report.
    if (others > 8) r.breaches.push_back("and " + std::to_string(others - 8) + " more exports");
    for (const std::string& name : wanted)
        if (!std::binary_search(exports.begin(), exports.end(), name)) r.breaches.push_back("does not export " + name);
    r.note = std::to_string(exports.size()) + " exports";
    return r;
}

SurfaceFindings CheckImports(const BinaryFacts& f) {
    SurfaceFindings r;
    // A shared object leaves here with warnings at most: the Windows tables below say nothing
    // about it.
    if (!Pe(f)) {
        // Runtime and sanitizer libraries pass without a word, and the C library's parts are
        // matched by prefix so that "libc.so.6" and "libm.so.6" fit whatever their number.
        for (const std::string& lib : f.needed)
            if (!RuntimeLibrary(lib) && !SanitizerLibrary(lib) && Lower(lib).rfind("libc.so", 0) != 0 &&
                Lower(lib).rfind("libm.so", 0) != 0 && Lower(lib).rfind("ld-linux", 0) != 0)
                r.warnings.push_back("needs " + lib + ", which a host's machine may lack");
        r.note = "needs " + (f.needed.empty() ? std::string("no library") : Joined(f.needed));
        return r;
    }
    // Gathered over all imports and given as one warning, whereas each function known to be newer
    // is a breach with its own line.
    std::vector<std::string> unknown;
    for (const std::string& lib : f.needed)
        if (!kWindowsDlls.count(Lower(lib)) && !RuntimeLibrary(lib))  // a runtime: CheckRuntime's
            r.breaches.push_back("imports from " + lib + ", which is not one of Windows' own DLLs");
    // Functions are judged only for the two DLLs that the tables cover; an import from user32.dll,
    // say, is held to the library rule above and no further. Function names are compared with
    // their case, as exports are looked up.
    for (const auto& i : f.imports) {
        const std::string lib = Lower(i.library);
        if (lib != "kernel32.dll" && lib != "msvcrt.dll") continue;
        // The newer list is asked first, so a name entered in both tables by mistake would still
        // be a breach.
        if (kNewerFunctions.count(i.function))
            r.breaches.push_back(i.library + ":" + i.function + ", which Windows XP SP3 does not have");
        else if (!kXpFunctions.count(i.function))
            unknown.push_back(i.library + ":" + i.function);
    }
    if (!unknown.empty())
        r.warnings.push_back("imports functions modhost's list of Windows XP SP3's does not hold (look them up): " +
                             Joined(unknown));
    r.note = std::to_string(f.imports.size()) + " functions from " + Joined(f.needed);
    return r;
}

// Works from three independent signs, so one cause can give several lines: a DLL that needs
// libwinpthread and has a TLS directory breaches twice.
SurfaceFindings CheckRuntime(const BinaryFacts& f) {
    SurfaceFindings r;
    if (f.tls) r.breaches.push_back(Pe(f) ? "has a thread-local storage directory" : "has a thread-local storage segment (PT_TLS)");
    // A DLL brings its runtime with it; a shared object may need the system's, which the
    // process loads once (its state is not the module's).
    for (const std::string& lib : f.needed)
        if (RuntimeLibrary(lib) && Pe(f)) r.breaches.push_back("needs " + lib + ", a threads library or C++ runtime of its own");
    // The importing library is not looked at, so the rule holds for a DLL and a shared object
    // alike. TlsAlloc is in the Windows XP list and passes CheckImports; it is refused here for
    // the state it sets up, not for its age. FlsAlloc in a DLL's imports from kernel32.dll is
    // reported by both checks.
    for (const auto& i : f.imports)
        if (i.function == "TlsAlloc" || i.function == "FlsAlloc" || i.function == "pthread_key_create" ||
            i.function == "__emutls_get_address" || i.function == "__cxa_thread_atexit_impl")
            r.breaches.push_back("calls " + i.function + ": per-thread state, as a static threads library or C++ runtime keeps");
    return r;
}

// Nothing is parsed: the FileVersion has to stand in the about text character for character.
SurfaceFindings CheckVersion(const BinaryFacts& f, const std::string& about) {
    SurfaceFindings r;
    if (!Pe(f)) {
        r.note = "a shared object carries no version resource";
        return r;
    }
    // The test for an empty version matters beyond the message: find answers 0 for an empty
    // string, so the comparison below would pass without having compared anything.
    if (!f.version_resource || f.file_version.empty()) {
        r.warnings.push_back("no version resource with a FileVersion (what Explorer shows of the file)");
        return r;
    }
    if (about.find(f.file_version) == std::string::npos)
        r.breaches.push_back("the version resource's FileVersion " + f.file_version +
                             " is not in the about text");
    r.note = "FileVersion " + f.file_version;
    return r;
}

}  // namespace modhost

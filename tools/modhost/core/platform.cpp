// core/platform.cpp - render's files and signals on POSIX and on Windows (see platform.h).
#include "core/platform.h"
#include "core/cli.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Gives the rest of the program one set of file, signal and process calls with a POSIX and a
// Windows body each. The Windows bodies mostly imitate POSIX, translating system errors into
// errno, so that callers can report with strerror on both. WriteWholeFile, shared by both, builds
// on them: a unique temporary file, permissions, then a rename over the target. Two pieces of
// state live between calls: the start folder, which KeepStartFolder must record before
// FromStartFolder has an effect, and what HoldInterrupts leaves for ReleaseInterrupts.
extern char** environ;
#endif

// Files of 2 GiB and more: every offset and size modhost's own code sees is 64-bit.
static_assert(sizeof(off_t) == 8, "modhost needs 64-bit file offsets (_FILE_OFFSET_BITS=64)");
// The null pointer is never followed, as sizeof does not evaluate its operand.
static_assert(sizeof(static_cast<struct stat*>(nullptr)->st_size) == 8,
              "modhost needs 64-bit file sizes (_FILE_OFFSET_BITS=64)");

namespace modhost {

#ifdef _WIN32

namespace {

// errno for the Windows error of a failed call, for the error lines' strerror.
void SetErrno(DWORD error) {
    // Errors not listed become EIO, so errno is set whatever the cause.
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: errno = EACCES; break;
        case ERROR_NOT_SAME_DEVICE: errno = EXDEV; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        default: errno = EIO; break;
    }
}

bool FileId(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Access 0 asks for attributes only, and the backup flag is what lets a folder be opened.
    // Links are followed, so the identity is that of the file at the end.
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return ok;
}

// The interrupts' lock: a critical section, which the thread that holds it may enter again
// (a fault inside a held stretch must not wait for itself).
struct InterruptLock {
    // Set up by the constructor of a global, before main runs. There is no destructor, so the
    // section stays usable until the process ends.
    CRITICAL_SECTION section;
    InterruptLock() { InitializeCriticalSection(&section); }
} g_interrupts;

}  // namespace

// Does what mkstemps does: the six X's before the suffix are overwritten in the caller's buffer.
// For "out.XXXXXX.wav" with suffix length 4, the length is 14, `end` is 10 and positions 4 to 9
// are replaced.
int CreateUniqueFile(char* name, size_t suffix_length) {
    const size_t length = strlen(name);
    const size_t end = length > suffix_length ? length - suffix_length : 0;  // just past the X's
    if (end < 6 || strncmp(name + end - 6, "XXXXXX", 6) != 0) {
        errno = EINVAL;
        return -1;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Process number and clock together start two processes at different names; a clash costs only
    // another attempt.
    unsigned seed = unsigned(_getpid()) * 2654435761u ^ unsigned(GetTickCount());
    for (int attempt = 0; attempt < 10000; ++attempt) {
        unsigned v = seed += 0x9E3779B9u;
        // Writes six base-36 digits, lowest first: 37 gives "bbaaaa". 36 to the sixth is about
        // 2.18 billion, so 32 bits reach every name.
        for (size_t i = end - 6; i < end; ++i, v /= 36) name[i] = letters[v % 36];
        // Shared for deleting: the cleanup after a crash removes the file while it is open.
        const HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // CREATE_NEW refuses an existing file, so checking and creating are one step. Only
            // that refusal is worth a new name; other errors would repeat and end the search.
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            SetErrno(error);
            return -1;
        }
        // On success the descriptor owns the handle, and closing it closes both. On failure the
        // handle is still ours, and the empty file has to go with it.
        const int fd = _open_osfhandle(intptr_t(file), _O_RDWR | _O_BINARY | _O_NOINHERIT);
        if (fd < 0) {
            CloseHandle(file);
            DeleteFileA(name);
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int OpenEmptied(const char* path) {
    // TRUNCATE_EXISTING never creates a file: a missing one fails, with errno ENOENT.
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrno(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(intptr_t(file), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) CloseHandle(file);
    return fd;
}

// Nothing to do here: a file created without security attributes inherits its folder's
// permissions.
bool GiveNewFilePermissions(int) { return true; }

bool RenameOver(const char* from, const char* to) {
    // Without the flag an existing target would make the move fail. Copying is not allowed for, so
    // a move to another volume fails as EXDEV.
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    SetErrno(GetLastError());
    return false;
}

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    // A file index is unique only within its volume, hence the serial number. A path that cannot
    // be opened is the same as nothing, even as itself.
    return FileId(a, &ia) && FileId(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// The colon counts as a separator for names such as "C:file", where the result is 1. For
// "C:\a\b.wav" it is 4.
size_t FolderEnd(const std::string& path) { return path.find_last_of("/\\:"); }

namespace {

// A symbolic link's reparse data, as FSCTL_GET_REPARSE_POINT answers it.
struct SymlinkReparse {
    DWORD tag;                 // IO_REPARSE_TAG_SYMLINK for a symbolic link
    WORD data_length;          // bytes after `reserved`
    WORD reserved;
    WORD substitute_offset;    // the target, in bytes into `names`
    WORD substitute_length;    // in bytes, no terminator
    WORD print_offset;         // the target as shown to a user
    WORD print_length;
    DWORD flags;               // 1: relative to the link's folder
    WCHAR names[1];            // both names, in the buffer's remaining bytes
};

std::string Narrow(const WCHAR* text, int length) {
    // The first call only measures. The length is passed explicitly because the names in reparse
    // data carry no terminator, so none is counted in the result either.
    const int n = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text, length, &out[0], n, nullptr, nullptr);
    return out;
}

// Where the symbolic link `path` points, or "" when it is no symbolic link (a dangling link
// too: the link itself is opened).
std::string LinkTarget(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    alignas(8) char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD n = 0;
    const bool ok = DeviceIoControl(file, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &n, nullptr) != 0;
    CloseHandle(file);
    const SymlinkReparse* link = reinterpret_cast<const SymlinkReparse*>(buffer);
    const size_t names = offsetof(SymlinkReparse, names);
    // n is how much of the buffer was filled. The fixed part must fit in it before the offsets are
    // read, and the name must end within it before the name is.
    if (!ok || n < names || link->tag != IO_REPARSE_TAG_SYMLINK ||
        names + size_t(link->substitute_offset) + link->substitute_length > n)
        return std::string();
    // Offset and length are in bytes, the pointer and Narrow count 2-byte characters: a length of
    // 24 means 12 characters.
    std::string to = Narrow(link->names + link->substitute_offset / 2, link->substitute_length / 2);
    if (to.compare(0, 4, "\\??\\") == 0) to.erase(0, 4);  // an NT path: "\??\C:\..."
    if (to.empty() || !(link->flags & 1)) return to;
    // A relative target counts from the link's own folder: "C:\a\link" pointing to "b.wav" gives
    // "C:\a\b.wav".
    const size_t end = FolderEnd(path);
    return end == std::string::npos ? to : path.substr(0, end + 1) + to;
}

// The path of the file a handle is open on, links followed, as Win32 names it ("C:\...").
std::string FinalPath(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A file that does not exist yet cannot be opened, and its path is handed back as it came.
    if (file == INVALID_HANDLE_VALUE) return path;
    char final_path[32768];
    const DWORD n = GetFinalPathNameByHandleA(file, final_path, sizeof final_path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    // For a buffer that is too small the call answers the size it needs, so a result at or above
    // the buffer's size is a failure.
    if (n == 0 || n >= sizeof final_path) return path;
    std::string real(final_path, n);
    // Must be tested before the shorter prefix, which matches such paths too. Position 7 is the
    // backslash after "UNC", so one more in front gives "\\server\...".
    if (real.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\" + real.substr(7);  // "\\?\UNC\server\..."
    if (real.compare(0, 4, "\\\\?\\") == 0) real.erase(0, 4);
    return real;
}

}  // namespace

std::string FollowLinks(const std::string& path) {
    // The chain of symbolic links, read link by link: its last one need not point at a file yet.
    std::string real = path;
    // The limit ends a circle of links, which would otherwise never stop.
    for (int hops = 0; hops < 40; ++hops) {
        const std::string to = LinkTarget(real);
        if (to.empty()) break;
        real = to;
    }
    // Where the system follows a link it shows no reparse data for (Wine shows a Unix link so),
    // the file at its end, where it exists.
    return FinalPath(real);
}

namespace {
// While this is empty, FromStartFolder returns paths unchanged.
std::string g_start_folder;
}

void KeepStartFolder() {
    char folder[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryA(sizeof folder, folder);
    if (n > 0 && n < sizeof folder) g_start_folder = folder;
}

std::string FromStartFolder(const std::string& path) {
    // A drive letter alone is enough, so "C:out.wav" is left as it is too.
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
    if (absolute || path.empty() || g_start_folder.empty()) return path;
    // The root of a drive, "C:\", already ends in a backslash and gets no second one.
    return g_start_folder + (g_start_folder.back() == '\\' ? "" : "\\") + path;
}

size_t LongestFileName(const std::string& folder) {
    const HANDLE file = CreateFileA(folder.empty() ? "." : folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD most = 0;
    if (file != INVALID_HANDLE_VALUE) {
        // Reset on failure so that the fallback below applies.
        if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, &most, nullptr, nullptr, 0)) most = 0;
        CloseHandle(file);
    }
    return most > 0 ? size_t(most) : 255;  // 255 on NTFS, FAT32 and exFAT
}

void CatchEndingSignals(void (*handler)(int)) {
    for (int sig : {SIGSEGV, SIGILL, SIGFPE, SIGABRT, SIGINT, SIGBREAK, SIGTERM}) signal(sig, handler);
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "a signal";
    }
}

bool IsInterrupt(int sig) { return sig == SIGINT || sig == SIGBREAK || sig == SIGTERM; }

// A Ctrl-C handler runs on a thread of its own on Windows, so a lock takes the place of the POSIX
// signal mask. It holds back only threads that enter the same section, and each entry needs one
// ReleaseInterrupts from the same thread.
void HoldInterrupts() { EnterCriticalSection(&g_interrupts.section); }

void ReleaseInterrupts() { LeaveCriticalSection(&g_interrupts.section); }

#else  // POSIX

namespace {
// There is one slot, so holds must not nest: a second HoldInterrupts would save the already
// blocked mask, and releasing would then leave the signals blocked.
sigset_t g_before_hold;
}

// mkstemps makes the file readable and writable by its owner alone; GiveNewFilePermissions widens
// that afterwards.
int CreateUniqueFile(char* name, size_t suffix_length) { return mkstemps(name, int(suffix_length)); }

// Without O_CREAT a missing file is an error and is not created.
int OpenEmptied(const char* path) { return open(path, O_WRONLY | O_TRUNC); }

bool GiveNewFilePermissions(int fd) {
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // file gets 0644, as if it had been created normally.
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0;
}

bool RenameOver(const char* from, const char* to) { return rename(from, to) == 0; }

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // stat follows links, so a link and its target are the same file. Inode numbers repeat across
    // devices, so both are compared.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

size_t FolderEnd(const std::string& path) { return path.rfind('/'); }

namespace {
std::string g_start_folder;
}

void KeepStartFolder() {
    // ERANGE means the buffer is too small and doubles it; any other error ends the loop.
    std::vector<char> folder(4096);
    while (!getcwd(folder.data(), folder.size()) && errno == ERANGE) folder.resize(folder.size() * 2);
    g_start_folder = folder.data();
}

std::string FromStartFolder(const std::string& path) {
    if (path.empty() || path[0] == '/' || g_start_folder.empty()) return path;
    return g_start_folder + (g_start_folder.back() == '/' ? "" : "/") + path;
}

std::string FollowLinks(const std::string& path) {
    std::string real = path;
    struct stat st;
    // lstat looks at the link itself, so the walk stops at the first path that is no link or does
    // not exist. A dangling link thus gives the missing file's path. The hop limit ends circles.
    for (int hops = 0; hops < 40 && lstat(real.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
        char link[4096];
        const ssize_t n = readlink(real.c_str(), link, sizeof link - 1);
        if (n <= 0) break;
        // readlink writes no terminator, so the length must come from its result.
        const std::string to(link, size_t(n));
        const size_t end = real.rfind('/');
        // A relative target is joined to the link's folder without tidying: "/a/link" to "../b"
        // becomes "/a/../b".
        real = to[0] == '/' || end == std::string::npos ? to : real.substr(0, end + 1) + to;
    }
    return real;
}

size_t LongestFileName(const std::string& folder) {
    // pathconf answers -1 both for an error and for no fixed limit; either way 255 is used.
    const long most = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return most > 0 ? size_t(most) : 255;
}

// Besides faults and interrupts: a closed terminal or pipe, a file-size or CPU limit, a timer,
// a user signal. Each would end the process without its cleanup.
const int kEndingSignals[] = {SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,  SIGABRT,   SIGINT,  SIGTERM, SIGHUP, SIGQUIT,
                              SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};

void CatchEndingSignals(void (*handler)(int)) {
    for (int sig : kEndingSignals) signal(sig, handler);
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGHUP: return "SIGHUP";
        case SIGQUIT: return "SIGQUIT";
        case SIGPIPE: return "SIGPIPE";
        case SIGXFSZ: return "SIGXFSZ";
        case SIGXCPU: return "SIGXCPU";
        case SIGALRM: return "SIGALRM";
        case SIGVTALRM: return "SIGVTALRM";
        case SIGPROF: return "SIGPROF";
        case SIGUSR1: return "SIGUSR1";
        case SIGUSR2: return "SIGUSR2";
        default: return "a signal";
    }
}

// SIGHUP and SIGQUIT are caught and held like these two but do not count as interrupts here.
bool IsInterrupt(int sig) { return sig == SIGINT || sig == SIGTERM; }

void HoldInterrupts() {
    sigset_t held;
    sigemptyset(&held);
    // Faults and aborts stay deliverable: they arise from the running code itself, and a blocked
    // fault would end the process without reaching its handler.
    for (int sig : kEndingSignals)
        if (sig != SIGSEGV && sig != SIGBUS && sig != SIGILL && sig != SIGFPE && sig != SIGABRT) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &g_before_hold);
}

// Restores the earlier mask as a whole, so a signal blocked before the hold stays blocked. One
// that arrived during the hold is delivered now.
void ReleaseInterrupts() { sigprocmask(SIG_SETMASK, &g_before_hold, nullptr); }

#endif

#ifdef _WIN32
// Under Wine a Unix program is started as one, but neither the pipes of a Windows process reach
// it nor does its process handle tell when it ends: its output goes into a file by the Unix
// shell, which renames the file when the program is done.
bool RunProgram(const std::vector<std::string>& argv, std::string* out, size_t max_bytes) {
    char folder[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n >= sizeof folder) return false;
    std::string temp = std::string(folder) + "modhost-run-XXXXXX";
    const int fd = CreateUniqueFile(&temp[0]);
    if (fd < 0) return false;
    // Only the unique name is needed; the shell opens the file again and writes it.
    close(fd);
    const std::string done = temp + ".done";
    const auto quoted = [](const std::string& a) {
        std::string q = "\"";
        for (char c : a) q += c == '"' ? std::string("\\\"") : std::string(1, c);
        return q + "\"";
    };
    // The shell gets the temporary file as $0 and the program with its arguments as "$@", so they
    // are not parsed as shell text again. The move comes last, so the ".done" name appears only
    // once the output is complete.
    std::string line = "/bin/sh -c \"\\\"$@\\\" > \\\"$0\\\"; mv \\\"$0\\\" \\\"$0.done\\\"\" " + quoted(UnixPath(temp));
    for (const std::string& a : argv) line += " " + quoted(a);
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        remove(temp.c_str());
        return false;
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    FILE* f = nullptr;
    // Polling for the renamed file stands in for waiting on the process: 12000 rounds of 10 ms.
    for (int waited = 0; !f && waited < 12000; ++waited) {  // at most 120 s
        f = fopen(done.c_str(), "rb");
        if (!f) Sleep(10);
    }
    char buf[4096];
    size_t got;
    while (f && (got = fread(buf, 1, sizeof buf, f)) > 0 && out->size() < max_bytes) out->append(buf, got);
    if (f) fclose(f);
    // After a finished run only the second name exists, after a timeout perhaps only the first, so
    // both are tried.
    remove(temp.c_str());
    remove(done.c_str());
    // No exit status reaches this side, so output is the only sign of success and a silent program
    // counts as failed. The caller must pass an empty string, as output is appended to it.
    return !out->empty();
}
#else
bool RunProgram(const std::vector<std::string>& argv, std::string* out, size_t max_bytes) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // If the child kept the read end, it would never notice that the parent had stopped reading.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // Takes a path and does not search PATH, so the first word must be given in full, and there
    // must be one.
    const int e = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, otherwise read would never report the end of the
    // output.
    close(pipe_fds[1]);
    char buf[4096];
    ssize_t got;
    // The limit is checked before each append, so the result can pass max_bytes by up to one
    // buffer less a byte.
    while (e == 0 && (got = read(pipe_fds[0], buf, sizeof buf)) != 0 && out->size() < max_bytes) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        out->append(buf, size_t(got));
    }
    // Must come before waitpid: a child still writing after the limit would otherwise block on a
    // full pipe while the parent waits for it. With the read end gone its writes fail, so cut-off
    // output usually ends as false.
    close(pipe_fds[0]);
    int status = 0;
    if (e == 0) while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return e == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
    // The temporary file lies beside the target so that the rename stays within one file system.
    // Until that rename the target keeps its old content.
    std::string temp = path + ".XXXXXX";
    const int fd = CreateUniqueFile(&temp[0]);
    bool ok = fd >= 0;
    for (size_t at = 0; ok && at < bytes.size();) {
        // Writes at most 1 MiB per call and advances by what was really written, so a short write
        // just continues.
        const auto wrote = write(fd, bytes.data() + at, unsigned(std::min<size_t>(bytes.size() - at, 1u << 20)));
        ok = wrote > 0;
        at += ok ? size_t(wrote) : 0;
    }
    ok = ok && GiveNewFilePermissions(fd);
    // Closed even after a failure, and an error from close counts too, since some systems report a
    // failed write only then.
    if (fd >= 0) ok = close(fd) == 0 && ok;
    ok = ok && RenameOver(temp.c_str(), path.c_str());
    if (!ok) {
        *error = strerror(errno);
        // Without a descriptor no file was created, and there is nothing to remove.
        if (fd >= 0) remove(temp.c_str());
    }
    return ok;
}

void PlainLineEnds() {
#ifdef _WIN32
    // Text already buffered must leave in the old mode before the switch. Binary mode keeps "\n"
    // from becoming "\r\n"; elsewhere there is nothing to do.
    fflush(stdout);
    fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace modhost

// core/cli.cpp - the command line every command shares: error lines, loading a plug-in, the
// program as a printed command line starts it again.
#include <ctype.h>
#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <CLI/CLI.hpp>

#include "core/cli.h"
#include "core/texts.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace modhost {

// Gives the commands their stderr error line, plug-in loading, folder listing, and the
// process-wide settings that printed command lines and JSON documents draw on. LoadPlugin turns a
// loader error into an exit status and reports it through Fail. The program name, arguments and
// verbosity sit in file-level variables without locking; until something sets them, the getters
// answer "modhost", an empty list and normal verbosity. RerunProgram and ShellPath build text for
// a shell, so both end in ShellQuote, with Windows paths turned into Unix ones first under Wine.
int Fail(int status, const std::string& message) {
    fprintf(stderr, "modhost: %s\n", Printable(message).c_str());
    return status;
}

namespace {

// A hint for a library of the other platform: its first bytes tell which one it is.
std::string OtherPlatformHint(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char head[4] = {};
    file.read(head, sizeof head);
    // A file that could not be opened also lands here with a count of 0, and gets no hint.
    if (file.gcount() < 2) return "";
#ifdef _WIN32
    if (file.gcount() == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return " (an ELF file, the Linux format: check it with the Linux modhost)";
#else
    if (head[0] == 'M' && head[1] == 'Z')
        return " (a Windows executable image: a .dll is checked with modhost.exe under Wine)";
#endif
    return "";
}

}  // namespace

bool NotARegularFile(const std::string& path, std::string* what) {
    struct stat st;
    // A path that does not exist answers false too, so the caller's own attempt to open it reports
    // the missing file.
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
    *what = S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a FIFO" : "a device or socket";
    return true;
}

std::unique_ptr<sehost::Library> LoadPlugin(const std::string& path, int* status) {
    std::string what;
    if (NotARegularFile(path, &what)) {
        *status = kExitNotPlugin;
        Fail(*status, path + ": " + what + ", not a plug-in library (not opened)");
        return nullptr;
    }
    sehost::LoadError error = sehost::LoadError::None;
    std::string message;
    auto library = sehost::Library::Open(path, &error, &message);
    if (library) return library;
    switch (error) {
        case sehost::LoadError::NoSuchFile: *status = kExitNoFile; break;
        case sehost::LoadError::NotSharedLibrary:
            *status = kExitNotPlugin;
            message += OtherPlatformHint(path);
            break;
        case sehost::LoadError::WrongArchitecture:
        case sehost::LoadError::MissingEntryPoint: *status = kExitNotPlugin; break;
        default: {
            // The loader refused a file of the right kind; an unreadable one is a file error.
            std::ifstream file(path, std::ios::binary);
            *status = file ? kExitNotPlugin : kExitNoFile;
            break;
        }
    }
    // Every branch above has set *status by now, which Fail is given here only to satisfy its
    // signature.
    Fail(*status, message);
    return nullptr;
}

namespace {
std::string g_program = "modhost";
}

void SetProgram(const char* argv0) {
    // A null or empty argv[0] keeps the default, so Program() is never empty.
    if (argv0 && *argv0) g_program = argv0;
}

const std::string& Program() { return g_program; }

namespace {
std::vector<std::string> g_arguments;
}

// Copies the strings, so later changes to argv do not show in Arguments().
void SetArguments(int argc, char** argv) { g_arguments.assign(argv, argv + argc); }

const std::vector<std::string>& Arguments() { return g_arguments; }

const char* ModhostVersion() { return MODHOST_VERSION; }

const char* ModhostPlatform() {
#ifdef _WIN32
    return "windows-i686";
#else
    return "linux-i686";
#endif
}

nlohmann::json DocumentStamp(int schema_version) {
    // nlohmann::json makes an object of a braced list when each element is a pair that starts with
    // a string, as here.
    return {{"schema_version", schema_version}, {"modhost_version", ModhostVersion()}, {"platform", ModhostPlatform()}};
}

namespace {
Verbosity g_verbosity = Verbosity::kNormal;
}

void AddVerbosityFlags(CLI::App* command) {
    command->add_flag_callback("-q,--quiet", [] { g_verbosity = Verbosity::kQuiet; },
                               "print only what went wrong and the last line");
    command->add_flag_callback("-v,--verbose", [] { g_verbosity = Verbosity::kVerbose; },
                               "print also what the plug-in wrote and the details of each step");
}

Verbosity CurrentVerbosity() { return g_verbosity; }
bool Quiet() { return g_verbosity == Verbosity::kQuiet; }
bool Verbose() { return g_verbosity == Verbosity::kVerbose; }

#ifdef _WIN32
// The extern declaration in cli.h gives this array external linkage; a const at namespace scope
// would otherwise be private to this file.
const char kLibrarySuffix[] = ".dll";
#else
const char kLibrarySuffix[] = ".so";
#endif

bool LibrariesIn(const std::string& path, std::vector<std::string>* found, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    DIR* dir = opendir(path.c_str());
    if (!dir) {
        *error = "cannot read the folder";
        // Still true, because the path is a folder: a caller must look at *error as well as the
        // result.
        return true;
    }
    const std::string suffix = kLibrarySuffix;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // Skips a file named just ".so" or ".dll", and keeps the subtraction below from wrapping
        // around on shorter names.
        if (name.size() <= suffix.size()) continue;
        std::string end = name.substr(name.size() - suffix.size());
        // The comparison ignores case: "Echo.SO" yields ".SO", then ".so", and is kept. The
        // unsigned char parameter matters because tolower is undefined for negative values.
        std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return char(tolower(c)); });
        if (end == suffix) names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting by byte value gives the same list on each run, with
    // capitals before small letters.
    std::sort(names.begin(), names.end());
    const bool slash = !path.empty() && (path.back() == '/' || path.back() == '\\');
    for (const std::string& name : names) {
        const std::string full = path + (slash ? "" : "/") + name;
        // Drops folders that merely end in the suffix and links that lead nowhere. Results are
        // appended, so what *found already held stays.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found->push_back(full);
    }
    return true;
}

#ifdef _WIN32
namespace {

// Under Wine: the Unix path of a Windows one (null elsewhere, or when it has none).
std::string WineUnixPath(const std::wstring& windows_path) {
    typedef char*(CDECL * ToUnix)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Looked up at run time because Windows' own kernel32 does not export this function; linking
    // to it directly would keep the program from starting there.
    const auto to_unix = kernel ? reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
                                      GetProcAddress(kernel, "wine_get_unix_file_name")))
                                : nullptr;
    char* unix_path = to_unix ? to_unix(windows_path.c_str()) : nullptr;
    if (!unix_path) return "";
    std::string out = unix_path;
    // Wine allocates the answer on the process heap and leaves freeing it to the caller, hence the
    // copy into `out` first.
    HeapFree(GetProcessHeap(), 0, unix_path);
    return out;
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace
#endif

std::string RerunProgram() {
#ifdef _WIN32
    if (UnderWine()) {
        wchar_t self[MAX_PATH * 4];
        const DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
        const std::string program = len ? WineUnixPath(self) : "";
        // The prefix the program runs in: the one whose drive C: is where Wine keeps it.
        std::string prefix = WineUnixPath(L"C:\\");
        // For example "/home/u/.wine/dosdevices/c:/" is cut to "/home/u/.wine". Without that
        // marker the prefix becomes empty and WINEPREFIX is left out of the line.
        const size_t cut = prefix.rfind("/dosdevices/");
        prefix = cut != std::string::npos ? prefix.substr(0, cut) : "";
        return (prefix.empty() ? "" : "WINEPREFIX=" + ShellQuote(prefix) + " ") + "wine " +
               ShellQuote(program.empty() ? Program() : program);
    }
#endif
    std::string env;
    // Each pair becomes an assignment before the program, as in "LD_PRELOAD=/lib/x.so modhost";
    // only the value is quoted, since a quoted name would not be read as an assignment.
    for (const auto& [name, value] : RerunEnvironment()) env += name + "=" + ShellQuote(value) + " ";
    return env + ShellQuote(Program());
}

std::vector<std::pair<std::string, std::string>> RerunEnvironment() {
    // What runs a sanitized plug-in in a plain modhost (se_add_module_tests sets it), so that
    // a printed line runs as pasted.
    std::vector<std::pair<std::string, std::string>> env;
    for (const char* name : {"LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = getenv(name))
            if (*value) env.emplace_back(name, value);
    return env;
}

std::string ShellPath(const std::string& path) { return ShellQuote(UnixPath(path)); }

std::string UnixPath(const std::string& path) {
#ifdef _WIN32
    // Only a backslash or a colon in second place ("C:...") marks a Windows path; "/tmp/a.dll"
    // passes through unchanged, as does a path Wine has no answer for.
    if (UnderWine() && (path.find('\\') != std::string::npos || (path.size() > 1 && path[1] == ':'))) {
        const std::string unix_path = WineUnixPath(std::wstring(path.begin(), path.end()));
        if (!unix_path.empty()) return unix_path;
    }
#endif
    return path;
}

std::string ShellQuote(const std::string& arg) {
    // An empty argument counts as not plain and comes out as '', since bare it would vanish from
    // the command line.
    bool plain = !arg.empty();
    for (char c : arg)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' ||
              c == '_' || c == ':' || c == '=' || c == '+' || c == ',' || c == '\\'))
            plain = false;
    if (plain) return arg;
    std::string out = "'";
    for (char c : arg) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace modhost

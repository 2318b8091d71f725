// common.cpp - what every command shares: error lines, loading a plug-in, quoting.
#include <ctype.h>
#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "commands.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace modhost {

// Gathers the services the commands lean on: reporting an error while answering its exit status,
// opening a plug-in, exact parsing of numbers and times, and turning texts and paths into forms
// fit for a terminal or a shell. LoadPlugin sends its refusals through Fail, which passes each
// message through Printable, so a line end inside a message cannot split the report. RerunProgram
// and ShellPath build on ShellQuote and, on Windows, ask Wine for Unix paths first. The program
// name and the arguments live in globals that hold "modhost" and an empty list until their setters
// run.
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
    // A file that cannot be opened also ends here, since nothing was read from it; the caller then
    // appends an empty hint to its message.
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

// Whether `path` names something other than a regular file (a folder, a FIFO, a device):
// such a thing is refused before anything opens it, since opening a FIFO waits for a writer.
bool NotARegularFile(const std::string& path, std::string* what) {
    struct stat st;
    // A failed stat is not refused here, so a missing path goes on to Library::Open, whose error
    // decides the exit status.
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
    *what = S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a FIFO" : "a device or socket";
    return true;
}

}  // namespace

// *status is written only on failure, so a caller sets it beforehand if it reads it after success.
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
    Fail(*status, message);
    return nullptr;
}

bool ParseNumber(const std::string& text, double* v) {
    // strtod skips leading white space by itself, so a leading blank has to be refused before the
    // call.
    if (text.empty() || isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    *v = strtod(text.c_str(), &end);
    // The end test refuses trailing text such as "3x"; the finite test refuses "inf", "nan" and
    // values too large for a double. *v has already been overwritten when either test fails.
    return end && *end == '\0' && std::isfinite(*v);
}

// Works on decimal digits instead of a double, so no binary rounding can shift a clock. "0.35" at
// 48000 becomes digits "35" and exponent -2; 35 x 48000 is 1680000, and dropping the last two
// digits gives clock 16800.
bool ParseTime(const std::string& text, uint32_t rate, uint64_t* clock) {
    // The digits of the mantissa without its point, and the power of ten they are scaled by.
    std::string digits;
    long exponent = 0;
    size_t i = 0;
    bool point = false, any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (isdigit(static_cast<unsigned char>(c))) {
            any = true;
            // Leading zeros are not stored, but a zero after the point still lowers the exponent:
            // "0.05" gives digits "5" and exponent -2.
            if (!digits.empty() || c != '0') digits += c;
            if (point) --exponent;
        } else {
            break;
        }
    }
    // This refuses an empty text, a lone "." and a leading sign, none of which supplied a digit.
    if (!any) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        long e = 0;
        const size_t first = i;
        // The exponent is capped at every step, so a long run of digits cannot overflow a long,
        // even where that type has 32 bits.
        for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i)
            e = std::min(e * 10 + (text[i] - '0'), 1000000L);
        if (i == first) return false;
        exponent += negative ? -e : e;
    }
    // Whatever stopped the scan, such as a second point or a unit after the number, makes the
    // whole text invalid.
    if (i != text.size()) return false;

    // digits x rate, exactly, as decimal digits.
    std::string product(digits.size() + 10, '0');
    uint64_t carry = 0;
    // Long multiplication from the last digit to the first. A 32-bit rate has at most ten decimal
    // digits, so the ten extra places take the final carry; once the digits run out, d is 0 and
    // only the carry is written.
    for (size_t k = digits.size(), at = product.size(); at-- > 0;) {
        const uint64_t d = k > 0 ? uint64_t(digits[--k] - '0') : 0;
        const uint64_t v = d * rate + carry;
        product[at] = char('0' + v % 10);
        carry = v / 10;
    }
    // For a product of nothing but zeros the search answers npos, which is cut to the size, so the
    // string becomes empty.
    product.erase(0, std::min(product.find_first_not_of('0'), product.size()));
    // The whole part: the product without its last -exponent digits; the first digit cut
    // off decides the rounding.
    const long whole = long(product.size()) + exponent;
    // UINT64_MAX has 20 decimal digits, so a longer whole part cannot fit. This also keeps a huge
    // exponent from driving the loop below.
    if (whole > 20) return *clock = UINT64_MAX, true;
    uint64_t value = 0;
    for (long k = 0; k < whole; ++k) {
        // Places past the end of the product are the zeros a positive exponent adds: "2e1" at
        // 48000 has product 96000 and six whole places, hence 960000.
        const uint64_t d = k < long(product.size()) ? uint64_t(product[size_t(k)] - '0') : 0;
        // The test comes before the multiplication, because an unsigned overflow would wrap
        // silently.
        if (value > (UINT64_MAX - d) / 10) return *clock = UINT64_MAX, true;
        value = value * 10 + d;
    }
    // With whole at 0 the first product digit decides: "0.00002" at 48000 gives 96000 with no
    // whole places, and the 9 rounds it up to clock 1. A negative whole means less than a tenth of
    // a clock and stays 0. The step up is left out at UINT64_MAX, where it would wrap to 0.
    const bool up = whole >= 0 && whole < long(product.size()) && product[size_t(whole)] >= '5';
    *clock = up && value < UINT64_MAX ? value + 1 : value;
    return true;
}

namespace {
std::string g_program = "modhost";
}

void SetProgram(const char* argv0) {
    // A null or empty argv[0] leaves the default name in place.
    if (argv0 && *argv0) g_program = argv0;
}

const std::string& Program() { return g_program; }

namespace {
std::vector<std::string> g_arguments;
}

void SetArguments(int argc, char** argv) { g_arguments.assign(argv, argv + argc); }

const std::vector<std::string>& Arguments() { return g_arguments; }

// The comma and the equals sign force quotes because lists are printed as label=value pairs joined
// by commas. An empty name becomes "" so that it stays visible, and bytes from 0x80 up force
// quotes but are copied unchanged.
std::string QuoteName(const std::string& name) {
    bool plain = !name.empty();
    for (unsigned char c : name)
        if (c <= ' ' || c == '"' || c == '\\' || c == '\'' || c == ',' || c == '=' || c >= 0x7f)
            plain = false;
    if (plain) return name;
    std::string out = "\"";
    for (unsigned char c : name) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < ' ' || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Backslashes are left alone, so a text that passes through here twice, for instance once in a
// caller and again in Fail, comes out the same as after one pass.
std::string Printable(const std::string& text) {
    std::string out;
    auto escape = [&out](unsigned char c) {
        char buf[8];
        snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
    };
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) escape(c);
            else out += char(c);
            ++i;
            continue;
        }
        // A UTF-8 sequence: kept when well formed and not a C1 control; else byte by byte.
        const size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        bool ok = len > 0 && i + len <= n;
        uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = cp << 6 | (d & 0x3F);
        }
        // Besides C1 controls this turns away overlong forms (three bytes for a value under 0x800,
        // four for one under 0x10000), surrogates and values above 0x10FFFF. U+0085, the bytes C2
        // 85, therefore prints as \xC2\x85.
        ok = ok && !(cp >= 0x80 && cp <= 0x9F) && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
             !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            // Only the lead byte is consumed, so the bytes after it are judged afresh: E2 followed
            // by "A" prints as \xE2A.
            escape(c);
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

#ifdef _WIN32
const char kLibrarySuffix[] = ".dll";
#else
const char kLibrarySuffix[] = ".so";
#endif

// True says only that the path is a folder: one that cannot be read also answers true, with *error
// set and nothing added, so callers have to look at *error too. Results are appended to *found.
bool LibrariesIn(const std::string& path, std::vector<std::string>* found, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    DIR* dir = opendir(path.c_str());
    if (!dir) {
        *error = "cannot read the folder";
        return true;
    }
    const std::string suffix = kLibrarySuffix;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // A name that is nothing but the suffix is no library name; the test also keeps the substr
        // below within range.
        if (name.size() <= suffix.size()) continue;
        std::string end = name.substr(name.size() - suffix.size());
        // The ending is compared in lower case, so "A.DLL" matches as well, while the name itself
        // keeps its spelling.
        std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return char(tolower(c)); });
        if (end == suffix) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    const bool slash = !path.empty() && (path.back() == '/' || path.back() == '\\');
    for (const std::string& name : names) {
        const std::string full = path + (slash ? "" : "/") + name;
        // stat follows links, so a link to a regular file counts, while a folder or a dangling
        // link with the right ending is dropped.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found->push_back(full);
    }
    return true;
}

#ifdef _WIN32
namespace {

// Under Wine: the Unix path of a Windows one (null elsewhere, or when it has none).
std::string WineUnixPath(const std::wstring& windows_path) {
    typedef char*(CDECL * ToUnix)(const wchar_t*);
    // The function exists only in Wine's kernel32, so it is looked up at run time; on Windows
    // itself the lookup answers null and the result is an empty string.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const auto to_unix = kernel ? reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
                                      GetProcAddress(kernel, "wine_get_unix_file_name")))
                                : nullptr;
    char* unix_path = to_unix ? to_unix(windows_path.c_str()) : nullptr;
    if (!unix_path) return "";
    std::string out = unix_path;
    // Wine allocates the returned path on the process heap and leaves it to the caller, so it is
    // copied and then released with HeapFree.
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
        // Wine keeps its drives under the prefix's dosdevices folder, so a path like
        // /x/pfx/dosdevices/c: yields the prefix /x/pfx. Without that folder in the path the
        // WINEPREFIX part is left out.
        const size_t cut = prefix.rfind("/dosdevices/");
        prefix = cut != std::string::npos ? prefix.substr(0, cut) : "";
        return (prefix.empty() ? "" : "WINEPREFIX=" + ShellQuote(prefix) + " ") + "wine " +
               ShellQuote(program.empty() ? Program() : program);
    }
#endif
    return ShellQuote(Program());
}

std::string ShellPath(const std::string& path) {
#ifdef _WIN32
    // A Windows path given under Wine, as the shell that ran Wine knows it.
    if (UnderWine() && (path.find('\\') != std::string::npos || (path.size() > 1 && path[1] == ':'))) {
        const std::wstring wide(path.begin(), path.end());
        const std::string unix_path = WineUnixPath(wide);
        // When Wine has no Unix path to offer, the path is quoted as it was given.
        if (!unix_path.empty()) return ShellQuote(unix_path);
    }
#endif
    return ShellQuote(path);
}

// An empty argument becomes '' because it would otherwise vanish from the command line.
std::string ShellQuote(const std::string& arg) {
    bool plain = !arg.empty();
    for (char c : arg)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' ||
              c == '_' || c == ':' || c == '=' || c == '+' || c == ',' || c == '\\'))
            plain = false;
    if (plain) return arg;
    std::string out = "'";
    for (char c : arg) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
        // added and the quote is reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace modhost

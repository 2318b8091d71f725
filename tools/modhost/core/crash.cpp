// core/crash.cpp - a child's fault as library + offset (the child's side), and as function
// and file:line through addr2line (the parent's side). See crash.h.
#include "core/crash.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "core/binary.h"
#include "core/callers.h"
#include "core/child.h"
#include "core/cli.h"
#include "core/child_parent.h"
#include "core/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <execinfo.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace modhost {

namespace {

// ---- the child's side: a report built in a fixed buffer, no allocation ---------------------

struct Line {
    char text[16384];
    size_t n = 0;
    void Add(const char* s) {
        for (; *s && n + 8 < sizeof text; ++s) {
            const unsigned char c = static_cast<unsigned char>(*s);
            if (c < 0x20 || c == '"' || c == '\\') {  // inside a JSON string: as \u00XX
                static const char hex[] = "0123456789abcdef";
                const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], 0};
                AddRaw(escaped);
            } else {
                text[n++] = char(c);
            }
        }
    }
    void AddRaw(const char* s) {
        while (*s && n + 1 < sizeof text) text[n++] = *s++;
    }
    void AddNumber(uint32_t v) {
        char digits[12];
        int k = 0;
        do {
            digits[k++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (k > 0 && n + 1 < sizeof text) text[n++] = digits[--k];
    }
};

// One frame: {"library":"...","offset":N}.
void AddFrame(Line* line, bool first, const char* library, uint32_t offset) {
    line->AddRaw(first ? "{\"library\":\"" : ",{\"library\":\"");
    line->Add(library);
    line->AddRaw("\",\"offset\":");
    line->AddNumber(offset);
    line->AddRaw("}");
}

#ifndef _WIN32
char g_alternate_stack[64 * 1024];  // a stack overflow still gets its report
const char* g_program = nullptr;    // modhost's own file: the calls end where it called in

// The library an address is in, and the offset from where it is mapped.
bool Locate(void* address, const char** library, uint32_t* offset) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname) return false;
    *library = info.dli_fname;
    *offset = uint32_t(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase));
    return true;
}

extern "C" void OnFault(int, siginfo_t*, void* context) {
    void* const pc = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
    void* frames[48];
    const int count = backtrace(frames, 48);
    int from = 0;  // the faulting frame; those before it are this handler's, those after its callers
    while (from < count && frames[from] != pc) ++from;
    static Line line;
    line.n = 0;
    line.AddRaw("{\"fault\":{\"frames\":[");
    const char* library = "?";
    uint32_t offset = 0;
    for (int i = from; i <= count; ++i) {
        void* const at = i == from ? pc : frames[i];
        if (i != from && i == count) break;
        if (!Locate(at, &library, &offset)) library = "?", offset = uint32_t(reinterpret_cast<uintptr_t>(at));
        if (i != from && g_program && strcmp(library, g_program) == 0) break;  // back in the host
        AddFrame(&line, i == from, library, offset);
    }
    line.AddRaw("]}}");
    child_parent::WriteReportLine(line.text, line.n);
    // SA_RESETHAND: on return the fault comes again and ends the child by its signal.
}
#endif

}  // namespace

void InstallFaultReport() {
#if defined(__SANITIZE_ADDRESS__)
    return;  // the sanitizer's own report says where, and its handlers stay as they are
#endif
#ifndef _WIN32
    void* warm[2];
    backtrace(warm, 2);  // its first call loads the unwinder: not in a signal handler
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&InstallFaultReport), &self)) g_program = self.dli_fname;
    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = g_alternate_stack;
    stack.ss_size = sizeof g_alternate_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &sa, nullptr);
#endif
}

#ifdef _WIN32
namespace {

// The library an address lies in, as a frame of the report.
void AddModuleFrame(Line* line, bool first, uintptr_t address, bool scanned) {
    HMODULE module = nullptr;
    char name[MAX_PATH * 2] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(address), &module) &&
        GetModuleFileNameA(module, name, sizeof name) > 0)
        AddFrame(line, first, name, uint32_t(address - uintptr_t(module)));
    else
        AddFrame(line, first, "?", uint32_t(address));
    if (scanned) {
        --line->n;  // (inside the frame's braces)
        line->AddRaw(",\"scanned\":true}");
    }
}

}  // namespace

void ReportFault(const void* pointers) {
    const EXCEPTION_POINTERS* info = static_cast<const EXCEPTION_POINTERS*>(pointers);
    const CONTEXT& context = *info->ContextRecord;
    // The faulting frame, then its callers as the stack shows them, up to modhost's own code.
    StackPoint point;
    point.pc = context.Eip;
    point.sp = context.Esp;
    point.fp = context.Ebp;
    point.top = StackTop();
    if (point.sp >= point.top) point.sp = point.top;  // (a stack pointer gone astray: no callers)
    const uintptr_t host = uintptr_t(GetModuleHandleA(nullptr));
    static StackFrame frames[48];
    const size_t n = ReadCallers(point, FindCodeByQuery, nullptr, &host, 1, frames, 48);
    static Line line;
    line.n = 0;
    line.AddRaw("{\"fault\":{\"frames\":[");
    for (size_t i = 0; i < n && (i == 0 || frames[i].image != host); ++i)
        AddModuleFrame(&line, i == 0, frames[i].address, frames[i].scanned);
    line.AddRaw("]}}");
    child_parent::WriteReportLine(line.text, line.n);
}
#endif

namespace {

// ---- the parent's side ---------------------------------------------------------------------

bool Exists(const std::string& path) {
    FILE* f = path.empty() ? nullptr : fopen(path.c_str(), "rb");
    if (f) fclose(f);
    return f != nullptr;
}

// The file whose DWARF describes `library`, or "".
std::string DebugFile(const std::string& library, const BinaryFacts& facts) {
    for (const std::string& s : facts.sections)
        if (s == ".debug_info") return library;
    const size_t end = FolderEnd(library);
    const std::string folder = end == std::string::npos ? "" : library.substr(0, end + 1);
    for (const std::string& candidate :
         {facts.debug_link.empty() ? "" : folder + facts.debug_link,
          facts.debug_link.empty() ? "" : folder + ".debug/" + facts.debug_link, library + ".debug"})
        if (Exists(candidate)) return candidate;
    return "";
}

// addr2line's answer for one address: "function at file:line" lines, innermost first (an inlined
// call names the function it sits in next).
std::string Addr2line(const std::string& file, uint64_t address) {
    char hex[24];
    snprintf(hex, sizeof hex, "0x%llx", (unsigned long long)address);
    std::string out;
    if (!RunProgram({"/usr/bin/addr2line", "-f", "-C", "-i", "-e", UnixPath(file), hex}, &out)) return "";
    std::string text;
    size_t at = 0;
    while (at < out.size()) {
        const size_t nl1 = out.find('\n', at);
        if (nl1 == std::string::npos) break;
        const size_t nl2 = out.find('\n', nl1 + 1);
        std::string function = out.substr(at, nl1 - at), where = out.substr(nl1 + 1, (nl2 == std::string::npos ? out.size() : nl2) - nl1 - 1);
        if (!where.empty() && where.back() == '\r') where.pop_back();
        if (!function.empty() && function.back() == '\r') function.pop_back();
        const size_t disc = where.find(" (discriminator");
        if (disc != std::string::npos) where.erase(disc);
        // "??" is a name addr2line does not know, "FILE:?" a line; a frame with neither says nothing.
        const bool named = function != "??", lined = where.rfind("??", 0) != 0 && where.find(":?") == std::string::npos;
        if (named || lined)
            text += (text.empty() ? "" : ", inlined in ") + (named ? function : "?") + (lined ? " at " + where : "");
        if (nl2 == std::string::npos) break;
        at = nl2 + 1;
    }
    return text;
}

}  // namespace

std::string PlaceOf(const std::string& library, uint32_t offset, bool caller) {
    const size_t end = FolderEnd(library);
    char text[64];
    snprintf(text, sizeof text, "+0x%x", unsigned(offset));
    std::string place = (end == std::string::npos ? library : library.substr(end + 1)) + text;
    static std::map<std::string, std::pair<BinaryFacts, std::string>> files;  // each read once
    if (!files.count(library)) {
        BinaryFacts facts;
        std::string error;
        const bool read = ReadBinary(library, &facts, &error);
        files[library] = {facts, read ? DebugFile(library, facts) : ""};
    }
    const auto& [facts, debug] = files[library];
    if (debug.empty()) return place;
    const uint64_t address = uint64_t(facts.image_base) + offset - (caller ? 1 : 0);
    const std::string where = Addr2line(debug, address);
    return where.empty() ? place : place + " in " + where;
}

std::string CallerMark(const void* address) {
    if (!address) return "";
    char offset[16];
#ifdef _WIN32
    HMODULE module = nullptr;
    char name[MAX_PATH * 2];
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module) ||
        GetModuleFileNameA(module, name, sizeof name) == 0)
        return "";
    snprintf(offset, sizeof offset, "%x", unsigned(uintptr_t(address) - uintptr_t(module)));
    const std::string library = name;
#else
    const char* found = nullptr;
    uint32_t at = 0;
    if (!Locate(const_cast<void*>(address), &found, &at)) return "";
    snprintf(offset, sizeof offset, "%x", unsigned(at));
    const std::string library = found;
#endif
    return "{place:" + library + "+0x" + offset + "}";
}

std::string ResolvePlaces(const std::string& text) {
    std::string out;
    size_t at = 0;
    for (size_t mark; (mark = text.find("{place:", at)) != std::string::npos;) {
        const size_t end = text.find('}', mark);
        const size_t plus = end == std::string::npos ? std::string::npos : text.rfind("+0x", end);
        if (end == std::string::npos || plus == std::string::npos || plus < mark) break;
        out += text.substr(at, mark - at);
        const std::string library = text.substr(mark + 7, plus - mark - 7);
        out += PlaceOf(library, uint32_t(strtoul(text.c_str() + plus + 3, nullptr, 16)), true);
        at = end + 1;
    }
    return out + text.substr(at);
}

std::vector<std::string> CrashPlace(const ChildEnd& end) {
    std::vector<std::string> lines;
    for (const auto& r : end.reports) {
        if (!r.contains("fault") || !r["fault"].is_object() || !r["fault"].contains("frames")) continue;
        const auto& frames = r["fault"]["frames"];
        if (!frames.is_array()) continue;
        for (size_t i = 0; i < frames.size() && i < 48; ++i) {
            const auto& f = frames[i];
            if (!f.is_object() || !f.contains("offset") || !f["offset"].is_number_unsigned()) continue;
            const std::string library = ReportText(f, "library");
            std::string place = library == "?" ? "?" : PlaceOf(library, f["offset"].get<uint32_t>(), i > 0);
            if (f.value("scanned", false)) place += " (found by a stack scan)";
            lines.push_back(place);
        }
        break;
    }
    return lines;
}

}  // namespace modhost

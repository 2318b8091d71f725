// core/debugger.cpp - the debugger's command line (debugger.h).
#include "core/debugger.h"

#include <ctype.h>

#include "core/cli.h"

namespace modhost {

const char kDefaultStop[] = "makeModule";

namespace {

// A breakpoint both debuggers take as one word: a name or FILE:LINE of plain characters.
bool PlainStop(const std::string& stop) {
    if (stop.empty()) return false;
    for (char c : stop)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '+' || c == ':'))
            return false;
    return true;
}

// "FILE:LINE" at the start of `s`, up to the end of the place: the file's own name and the line.
std::string FileLine(const std::string& s) {
    size_t end = s.find(", inlined in ");
    if (end == std::string::npos) end = s.size();
    std::string where = s.substr(0, end);
    const size_t colon = where.rfind(':');
    if (colon == std::string::npos || colon + 1 >= where.size()) return "";
    size_t digits = colon + 1;
    while (digits < where.size() && isdigit(static_cast<unsigned char>(where[digits]))) ++digits;
    if (digits == colon + 1) return "";
    where.resize(digits);
    const size_t slash = where.find_last_of("/\\", colon);
    return slash == std::string::npos ? where : where.substr(slash + 1);
}

}  // namespace

std::string StopAt(const std::string& text) {
    for (size_t mark = text.find("+0x"); mark != std::string::npos; mark = text.find("+0x", mark + 3)) {
        const size_t in = text.find(" in ", mark);
        const size_t at = in == std::string::npos ? in : text.find(" at ", in);
        const size_t next = text.find("+0x", mark + 3);
        if (at == std::string::npos || (next != std::string::npos && next < at)) continue;
        const std::string stop = FileLine(text.substr(at + 4));
        if (PlainStop(stop)) return stop;
    }
    return kDefaultStop;
}

std::string DebuggerLine(const std::vector<std::string>& args, const std::string& stop) {
    std::string where = PlainStop(stop) ? stop : kDefaultStop;
#ifdef _WIN32
    // winedbg takes no breakpoint on its command line but reads its commands from its input:
    // the breakpoint and "cont" first, then the terminal's. It finds a DLL's functions by their
    // exports; a FILE:LINE it may not read, so such a stop becomes the entry point.
    if (where.find(':') != std::string::npos) where = kDefaultStop;
    std::string run = RerunProgram();
    const size_t wine = run.rfind("wine ", 0) == 0 ? 0 : run.find(" wine ");
    if (wine == std::string::npos) {
        run = "winedbg " + run;  // Windows itself
    } else {
        run.replace(wine == 0 ? 0 : wine + 1, 4, "winedbg");
        run = "{ printf 'break " + where + "\\ncont\\n'; cat; } | " + run;
    }
    std::string line = run;
#else
    std::string line = "gdb -q -ex 'set breakpoint pending on'";
    // The variables a sanitized plug-in needs go to the program, not to gdb.
    for (const auto& [name, value] : RerunEnvironment())
        line += " -ex " + ShellQuote("set environment " + name + "=" + value);
    line += " -ex " + ShellQuote("break " + where) + " -ex run --args " + ShellQuote(Program());
#endif
    for (const std::string& a : args) line += " " + ShellQuote(a);
    return line;
}

}  // namespace modhost

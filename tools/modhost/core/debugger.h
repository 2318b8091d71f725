// core/debugger.h - the command line that starts a piece of modhost's work under the debugger
// and stops in the plug-in: `gdb` on Linux, `winedbg` for modhost.exe under Wine (or on
// Windows). The work itself runs in modhost's own process when it is given --debug (validate
// --only NAME --debug, render --debug), so that the debugger sees the plug-in's code.
#ifndef MODHOST_CORE_DEBUGGER_H
#define MODHOST_CORE_DEBUGGER_H

#include <string>
#include <vector>

namespace modhost {

// The breakpoint where nothing better is known: the entry point every object is made by.
extern const char kDefaultStop[];

// The line that runs this program with `args` (the words after its name, --debug among them)
// under the debugger, stopped at `stop` (a function of the plug-in, or FILE:LINE), pending until
// the plug-in is loaded. Written for the shell that ran modhost, every word quoted as it needs:
//   gdb -q -ex 'set breakpoint pending on' -ex 'break FILE:LINE' -ex run --args modhost ...
//   { printf 'break makeModule\ncont\n'; cat; } | WINEPREFIX=... winedbg /unix/path/modhost.exe ...
// (winedbg reads its breakpoint from its input, before what the terminal gives it.)
std::string DebuggerLine(const std::vector<std::string>& args, const std::string& stop);

// Where to stop, from a place as crash.h writes one ("lib.so+0x1220 in F(int) at
// ./src/f.cpp:10, inlined in ..."): the innermost "f.cpp:10"; kDefaultStop when it names no
// file and line. Also finds the first such place inside a longer text (a failure's "got").
std::string StopAt(const std::string& text);

}  // namespace modhost

#endif  // MODHOST_CORE_DEBUGGER_H

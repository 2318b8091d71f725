// core/crash.h - where a child crashed: the faulting address and the calls that led there, each
// as a library and an offset into it (reported by the child as it dies), and, where debug
// information is at hand, the function and the file:line of each (found by the parent).
//
// Debug information is the library's own, or a separate file: the one its .gnu_debuglink
// names, beside the library or in a .debug folder beside it, or "<library>.debug". The parent
// asks binutils' addr2line (Debian's reads DWARF in ELF and in PE files alike; under Wine it
// is started as the Unix program it is), so no debug format is read twice in this tree.
#ifndef MODHOST_CORE_CRASH_H
#define MODHOST_CORE_CRASH_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace modhost {

struct ChildEnd;

// In a child: a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE; an access violation and the like on
// Windows) reports {"fault": {"frames": [{"library", "offset"}, ...]}} before the child ends
// by it as it would have: the faulting frame and its callers up to the first one in modhost
// itself. On Linux the unwinder reads them from the libraries' .eh_frame; on Windows they are
// read from the stack (core/callers.h), and a frame found by the scan rather than through a
// frame pointer carries "scanned": true. Called by PrepareChild; again by a child that resets
// those signals.
void InstallFaultReport();

#ifdef _WIN32
// The Windows part, for the child's unhandled-exception filter: the report from its record.
void ReportFault(const void* exception_pointers);
#endif

// One line per frame of the child's fault report, the faulting one first:
// "mixer4.so+0x1a2b in Mix(float*, int) at /src/mix.cpp:42", or "mixer4.so+0x1a2b" without
// debug information; " (found by a stack scan)" follows a scanned frame. Empty when the child
// reported no fault.
std::vector<std::string> CrashPlace(const ChildEnd& end);

// The place of one address in a library (offset from where it is mapped; PE: from its image
// base), as CrashPlace writes it; `caller`: a return address, looked up one byte before.
std::string PlaceOf(const std::string& library, uint32_t offset, bool caller);

// In a child: where a return address of this process lies, as a mark for the parent to
// resolve, "{place:LIBRARY+0xOFFSET}" ("" for an address in no library). The child starts no
// program (its sandbox lets it start none): ResolvePlaces, in the parent, asks addr2line.
std::string CallerMark(const void* return_address);

// `text` with each such mark replaced by PlaceOf(LIBRARY, OFFSET, caller).
std::string ResolvePlaces(const std::string& text);

}  // namespace modhost

#endif  // MODHOST_CORE_CRASH_H

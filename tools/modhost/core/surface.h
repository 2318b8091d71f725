// core/surface.h - the rules a plug-in library's file keeps, whoever built it (binary.h reads
// it): what validate's binary.* checks hold a library to, and what our own DLL tests hold the
// shipped ones to. Each answers the breaches it finds, a line each (none: the rule holds), and
// may add warnings: what the host takes but a user should look at.
#ifndef MODHOST_CORE_SURFACE_H
#define MODHOST_CORE_SURFACE_H

#include <string>
#include <vector>

#include "core/binary.h"
#include "core/disassembly.h"

namespace modhost {

struct SurfaceFindings {
    std::vector<std::string> breaches;
    std::vector<std::string> warnings;
    std::string note;  // what was seen, for a pass
};

// Exactly getModuleProperties and makeModule, undecorated (no _name, no name@N).
SurfaceFindings CheckExports(const BinaryFacts& f);

// A DLL imports only from Windows' own DLLs, and no function that Windows XP SP3 lacks: a
// function known to be newer breaks the rule; one this list does not know is a warning (look it
// up, then add it). A shared object needs no threads library or C++ runtime (see CheckRuntime)
// and, for the rest, only the C library's parts.
SurfaceFindings CheckImports(const BinaryFacts& f);

// Nothing that keeps state per thread or per load: no thread-local storage (a TLS directory or
// segment), no threads library or C++ runtime as a DLL of its own (winpthread, libstdc++,
// libgcc_s; a shared object may need the system's), and no calls that set up per-thread state
// (TlsAlloc, FlsAlloc) as a static runtime makes them.
SurfaceFindings CheckRuntime(const BinaryFacts& f);

// A DLL's version resource: its FileVersion appears in the module's about text. A DLL without
// one, or a shared object, is a warning or nothing.
SurfaceFindings CheckVersion(const BinaryFacts& f, const std::string& about);

// The processor: the extensions beyond the i686 base that the code uses (the note names each,
// with the first instruction that needs it), and, for a library that uses any above SSE (SSE2,
// AVX, ...), that every path from where the host and the loader enter it asks the processor
// (CPUID) before it needs one: getModuleProperties and makeModule use none and call or jump to
// no other code before CPUID (a call of the position-independent code's own-address helper
// aside), and what the loader calls first (the DLL's entry point; DT_INIT and DT_INIT_ARRAY)
// uses none in its own code before CPUID; a call to a function that asks on every path before
// it returns counts as asking. A library that uses SSE at most is only warned, and so is a
// shared object whose DT_INIT or DT_INIT_ARRAY code does not ask (the host is a Windows program);
// a sanitizer build's entry points are not judged.
// `library` is the file, for the places the texts name.
SurfaceFindings CheckProcessor(const BinaryFacts& f, const Disassembly& d, const std::string& library);

// Whether the library was built with a sanitizer (its runtime is a library it needs): the
// runtime rules do not apply to such a build.
bool SanitizerBuild(const BinaryFacts& f);

}  // namespace modhost

#endif  // MODHOST_CORE_SURFACE_H

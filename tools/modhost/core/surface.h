// core/surface.h - the rules a plug-in library's file keeps, whoever built it (binary.h reads
// it): what validate's binary.* checks hold a library to, and what our own DLL tests hold the
// shipped ones to. Each answers the breaches it finds, a line each (none: the rule holds), and
// may add warnings: what the host takes but a user should look at.
#ifndef MODHOST_CORE_SURFACE_H
#define MODHOST_CORE_SURFACE_H

#include <string>
#include <vector>

#include "core/binary.h"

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

// Whether the library was built with a sanitizer (its runtime is a library it needs): the
// runtime rules do not apply to such a build.
bool SanitizerBuild(const BinaryFacts& f);

}  // namespace modhost

#endif  // MODHOST_CORE_SURFACE_H

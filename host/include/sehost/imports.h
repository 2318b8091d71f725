// sehost/imports.h - the functions that a loaded plug-in library imports, and the slots it
// reads their addresses from: its import address table (Windows) or its GOT entries (Linux).
// A library that carries its own runtime, as ours do, is reached this way without being
// rebuilt: the tests put a failing malloc under the plug-in, and modhost counts a plug-in's
// calls into the system on the audio path.
#ifndef SEHOST_IMPORTS_H
#define SEHOST_IMPORTS_H

#include <functional>
#include <string>

#include "sehost/library.h"

namespace sehost {

// One imported function of a loaded library.
struct Import {
    const char* name;  // the function's name (imports by ordinal have none and are not listed)
    void** slot;       // where the library reads the function's address from (null in it:
                       // not bound, a weak symbol that nothing defines)
    bool own;          // Linux: the library defines the symbol itself (a call it makes to its
                       // own code, bound through the GOT); never on Windows
};

// Calls `visit` for every import by name of the loaded `library`: on Windows each entry of its
// import address table, on Linux each R_386_GLOB_DAT and then each R_386_JMP_SLOT relocation.
// Answers false with *error set, visiting nothing, when the library's tables cannot be read
// (a library made by Library::FromEntryPoints, for one).
bool ForEachImport(const Library& library, const std::function<void(const Import&)>& visit,
                   std::string* error);

// Writes `value` into an import slot, which may lie on a page that is read-only after the
// loader's relocation (RELRO, or a read-only import table); the page's protection is put back
// after the write. False when the page cannot be made writable (nothing written then).
bool WriteImportSlot(void** slot, void* value);

// Points every import of `function` (by name, from any library) of the loaded `library` at
// `replacement`. Answers the address it held before (the function itself, once the loader has
// bound it), or null when the library does not import `function` (nothing changed then).
// Replace it back with the answer to undo. For libraries that Library::Open loaded.
void* ReplaceImport(const Library& library, const char* function, void* replacement);

}  // namespace sehost

#endif  // SEHOST_IMPORTS_H

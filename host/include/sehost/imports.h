// sehost/imports.h - replacing a function that a loaded plug-in library imports, in that
// library alone: its import address table (Windows) or its GOT entries (Linux). A library that
// carries its own runtime, as ours do, is reached this way without being rebuilt: the tests
// put a failing malloc under the plug-in, for one.
#ifndef SEHOST_IMPORTS_H
#define SEHOST_IMPORTS_H

#include "sehost/library.h"

namespace sehost {

// Points every import of `function` (by name, from any library) of the loaded `library` at
// `replacement`. Answers the address it held before (the function itself, once the loader has
// bound it), or null when the library does not import `function` (nothing changed then).
// Replace it back with the answer to undo. For libraries that Library::Open loaded.
void* ReplaceImport(const Library& library, const char* function, void* replacement);

}  // namespace sehost

#endif  // SEHOST_IMPORTS_H

// sehost/host.h - a stand-in for the host: loads a plug-in library and drives its objects
// through their records exactly as the host does, hostile by default: it checks what the
// plug-in hands it and lists every breach of the contract. Used by the tests, the benchmarks
// and modhost. Standard library only (plus dlopen / LoadLibrary in the loader).
//
// This header gathers the parts:
//   sehost/library.h       loading a library, ReadModuleInfo
//   sehost/descriptions.h  pin descriptions, list texts, GetsPin
//   sehost/calls.h         the record of host calls, MIDI and status sent, breaches
//   sehost/instance.h      one DSP object: Instance, InstanceOptions, RawCalls
//   sehost/gui.h           one GUI object: GuiInstance
//   sehost/patch.h         objects connected into a patch: Patch, PatchOptions
//   sehost/residue.h       what loads and unloads leave in the process (memory, slots, handles)
//   sehost/imports.h       replacing a function that a loaded library imports
#ifndef SEHOST_HOST_H
#define SEHOST_HOST_H

#include "sehost/calls.h"
#include "sehost/descriptions.h"
#include "sehost/gui.h"
#include "sehost/instance.h"
#include "sehost/imports.h"
#include "sehost/library.h"
#include "sehost/patch.h"
#include "sehost/residue.h"

#endif  // SEHOST_HOST_H

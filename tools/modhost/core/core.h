// core/core.h - what every modhost command may use; the one header the other folders include
// from here. Nothing in core/ knows a command.
//
// This header gathers the parts:
//   core/binary.h    what a library's file says of itself: exports, imports, TLS, version
//   core/disassembly.h  a library's code through objdump, and the extension each instruction needs
//   core/surface.h   the rules a library's file keeps (exports, imports, runtime, version,
//                    processor)
//   core/crash.h     where a child crashed: library + offset, function and file:line
//   core/callers.h   the calls that led to a point, read from the stack
//   core/debugger.h  the gdb or winedbg line that runs a piece of work stopped in the plug-in
//   core/cli.h       exit statuses, the one-line error, loading a plug-in or a folder of them,
//                    the program's name and arguments as a printed command line repeats them
//   core/texts.h     numbers and times from the command line, pin names and words, plug-in
//                    texts made safe for a terminal
//   core/child.h     a piece of work on a plug-in in a child process: its reports on a channel
//                    of their own, its deadline, how it ended
//   core/platform.h  the operating system's files and signals, for POSIX and for Windows
//   core/notes.h     the notes a stream of MIDI messages leaves sounding
#ifndef MODHOST_CORE_CORE_H
#define MODHOST_CORE_CORE_H

#include "core/binary.h"
#include "core/callers.h"
#include "core/child.h"
#include "core/cli.h"
#include "core/crash.h"
#include "core/debugger.h"
#include "core/disassembly.h"
#include "core/notes.h"
#include "core/platform.h"
#include "core/surface.h"
#include "core/texts.h"

#endif  // MODHOST_CORE_CORE_H

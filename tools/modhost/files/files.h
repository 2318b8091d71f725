// files/files.h - the files modhost reads and writes for a render, and the fuzzers read: the one
// header the other folders include from here. Uses core/ only.
//
// This header gathers the parts:
//   files/audio.h  audio read and written through libsndfile, and output files that appear only
//                  when the work that writes them succeeds (committed by rename)
//   files/smf.h    Standard MIDI Files: reader, writer, and the tempo map between ticks and
//                  sample clocks
#ifndef MODHOST_FILES_FILES_H
#define MODHOST_FILES_FILES_H

#include "files/audio.h"
#include "files/smf.h"

#endif  // MODHOST_FILES_FILES_H

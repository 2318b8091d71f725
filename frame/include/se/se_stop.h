// se_stop.h - the frame's one way to stop the process.
//
// se::Stop ends the process where a library cannot go on and has nothing to answer with (a
// plain new or a growing container that cannot get memory, a standard-library error that would
// throw, a pure virtual call): one line "<module>: <what>: <detail>" on stderr, then abort.
#ifndef SE_STOP_H
#define SE_STOP_H

namespace se {
[[noreturn]] void Stop(const char* what, const char* detail);
}

#endif  // SE_STOP_H

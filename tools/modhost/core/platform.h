// core/platform.h - what render's output files and its cleanup need from the operating system, in
// one place for POSIX and for Windows: a new file under a unique name, a rename that replaces
// its target, whether two paths name one file, where a path's folder ends, and the signals that
// end a render.
#ifndef MODHOST_CORE_PLATFORM_H
#define MODHOST_CORE_PLATFORM_H

#include <stddef.h>

#include <string>
#include <vector>

namespace modhost {

// Creates a new file, open for reading and writing in binary mode, from `name`: a path whose
// last `suffix_length` characters follow "XXXXXX", which is replaced to make the name unique.
// Answers the descriptor, or -1 with errno set.
int CreateUniqueFile(char* name, size_t suffix_length = 0);

// Opens an existing file for writing, emptied, in binary mode; under Windows shared for deleting,
// so that the cleanup of the process that made it removes it while it is open here. Answers the
// descriptor, or -1 with errno set.
int OpenEmptied(const char* path);

// Gives an open file the permissions a new file gets (0666 less the umask). Windows files have
// none: there it does nothing.
bool GiveNewFilePermissions(int fd);

// Renames `from` to `to`, replacing a file that has that name. On failure answers false with
// errno set.
bool RenameOver(const char* from, const char* to);

// Writes `bytes` as the whole of the file `path`: into a new file beside it, renamed over
// `path` once every byte is written, so that the file appears complete or not at all. False,
// with what failed in *error, when it cannot.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error);

// Runs the program `argv[0]` (a path) with the arguments after it and answers what it wrote to
// its standard output (its errors go nowhere). False when it cannot be started or does not end
// with status 0. Under Wine a Unix program is started as one. At most `max_bytes` of its output
// are kept.
bool RunProgram(const std::vector<std::string>& argv, std::string* out, size_t max_bytes = size_t(1) << 20);

// Whether two paths name one existing file (the same file, not only the same text).
bool SameFile(const std::string& a, const std::string& b);

// The index of the character that ends the folder part of `path` (its last '/'; on Windows
// also '\' or a drive's ':'), or std::string::npos when the path is a bare name.
size_t FolderEnd(const std::string& path);

// The file that `path` names: where it is a symbolic link (or a chain of them), the file at
// its end, which need not exist yet. Under Windows also the file at the end of what the system
// follows (Wine's view of a Unix link), where that file exists.
std::string FollowLinks(const std::string& path);

// The working folder as it was when KeepStartFolder was called (a child does so before any
// plug-in code runs, since a plug-in may change the folder when it is loaded), and a relative
// path taken against it; an absolute path, or one before KeepStartFolder, as it is.
void KeepStartFolder();
std::string FromStartFolder(const std::string& path);

// The longest file name that the file system of `folder` (a path ending in its separator, or
// "" for the working folder) takes, in bytes.
size_t LongestFileName(const std::string& folder);

// The signals that end a render: faults (a plug-in that crashes), interrupts (Ctrl-C, a
// request to stop) and, on POSIX, the others whose default ends the process (a hang-up, a
// closed pipe, a file-size limit, a timer, a user signal). CatchEndingSignals installs
// `handler` for every one of them; SignalName is a fixed text ("SIGHUP"), safe in a handler.
void CatchEndingSignals(void (*handler)(int));
bool IsInterrupt(int sig);
const char* SignalName(int sig);

// Between HoldInterrupts and ReleaseInterrupts an interrupt waits, and on POSIX so does every
// other signal that ends a render from outside (a hang-up, a closed pipe, a timer, a user
// signal, ...; not a fault): its handler runs after the release. The handler itself calls HoldInterrupts first, so that it cannot run while the main
// thread is between the two (on Windows an interrupt's handler runs on a thread of its own).
void HoldInterrupts();
void ReleaseInterrupts();

// Standard output and error end their lines with a line feed alone, on Windows too (where
// they would write CR LF), so that what a script captures from modhost.exe under Wine reads
// as it does on Linux.
void PlainLineEnds();

}  // namespace modhost

#endif  // MODHOST_CORE_PLATFORM_H

// commands.h - what every modhost command shares: the exit statuses, the one-line error
// report, loading a plug-in, and the functions that add each command to the command line.
#ifndef MODHOST_COMMANDS_H
#define MODHOST_COMMANDS_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "sehost/host.h"

namespace CLI {
class App;
}

namespace modhost {

// Exit statuses of every command (documented in the README).
enum ExitStatus {
    kExitOk = 0,             // done; for validate: every check passed
    kExitChecksFailed = 1,   // validate: at least one check failed or crashed
    kExitUsage = 2,          // unknown option or command, bad option value, unknown check name
    kExitNoFile = 3,         // a file that does not exist or cannot be read
    kExitNotPlugin = 4,      // not a plug-in library of this platform, or an entry point missing
    kExitBadInput = 5,       // an input file or a value that cannot be used (malformed, mismatched)
    kExitPluginFailed = 6,   // the plug-in crashed or refused to work (makeModule answered null)
    kExitOutputFailed = 7,   // an output file could not be written
    kExitInterrupted = 130   // render: stopped by SIGINT or SIGTERM, no output written
};

// Prints "modhost: <message>" as one line on stderr and answers `status`.
int Fail(int status, const std::string& message);

// Loads the plug-in at `path`. On failure prints one line that says why (with a hint where the
// file is a library of the other platform or architecture), sets *status and answers null.
std::unique_ptr<sehost::Library> LoadPlugin(const std::string& path, int* status);

// A number given on the command line: the whole text, finite, no leading blank.
bool ParseNumber(const std::string& text, double* v);

// A time given on the command line, in seconds ("0.35", "2", ".5", "1.5e-3"; no sign but an
// exponent's), as a sample clock at `rate`: the exact decimal value times the rate, rounded to
// the nearest integer, halves upwards (as a MIDI tick's clock is). A clock past what 64 bits
// hold answers UINT64_MAX. False when the text is no such time.
bool ParseTime(const std::string& text, uint32_t rate, uint64_t* clock);

// The highest sample rate modhost runs at, given or read from a file header.
constexpr uint32_t kMaxRate = 1000000;

// The program's name as it was started (argv[0]), for the command lines modhost prints.
void SetProgram(const char* argv0);
const std::string& Program();
// The whole command line (argv[0..argc-1]), for a command that runs itself again in a child.
void SetArguments(int argc, char** argv);
const std::vector<std::string>& Arguments();

// A pin name as every command shows it and takes it: as it is when it is a plain word of
// printable characters, otherwise in double quotes with \" and \\ escaped ("Main Vol.").
std::string QuoteName(const std::string& name);

// One command-line argument as a POSIX shell (or cmd.exe, for plain paths) reads it back.
std::string ShellQuote(const std::string& arg);

// How a printed command line starts this program again in the shell that ran it: its name as
// started, or under Wine "WINEPREFIX=... wine /unix/path/modhost.exe".
std::string RerunProgram();
// A path as that shell takes it (under Wine, a Windows path becomes its Unix path), quoted.
std::string ShellPath(const std::string& path);

// A text that came from a plug-in, safe to print on a terminal: control characters (C0, DEL
// and the C1 range in UTF-8), line ends included, as \xNN.
std::string Printable(const std::string& text);

// The file name suffix of plug-in libraries on this platform.
extern const char kLibrarySuffix[];

// When `path` is a folder: true, with the plug-in libraries in it (kLibrarySuffix, sorted by
// name) in *found. False for anything else.
bool LibrariesIn(const std::string& path, std::vector<std::string>* found, std::string* error);

// Each adds its subcommand to `app`; the subcommand's callback leaves its exit status in
// *status.
void AddInfoCommand(CLI::App& app, int* status);
void AddValidateCommand(CLI::App& app, int* status);
void AddRenderCommand(CLI::App& app, int* status);
#ifdef MODHOST_HAVE_NEW
void AddNewCommand(CLI::App& app, int* status);
#endif

}  // namespace modhost

#endif  // MODHOST_COMMANDS_H

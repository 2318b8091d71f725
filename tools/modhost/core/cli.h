// core/cli.h - the command line every command shares: the exit statuses, the one-line error
// report, loading a plug-in (or the plug-ins in a folder), and the program's own name and
// arguments as a printed command line repeats them.
#ifndef MODHOST_CORE_CLI_H
#define MODHOST_CORE_CLI_H

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sehost/host.h"

namespace CLI {
class App;
}

namespace modhost {

// A command: adds its subcommand to `app`, whose callback leaves the exit status in *status.
// Each command folder offers one (AddInfoCommand, ...); main.cpp is the table of them.
using AddCommand = void(CLI::App& app, int* status);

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

// Whether `path` (a link followed) names something that exists and is no regular file: a
// folder, a FIFO, a device or a socket, named in *what ("a FIFO"). Such a plug-in is refused
// before anything opens it (opening a FIFO waits for a writer), and so is such an output.
bool NotARegularFile(const std::string& path, std::string* what);

// Loads the plug-in at `path`. On failure prints one line that says why (with a hint where the
// file is a library of the other platform or architecture), sets *status and answers null.
std::unique_ptr<sehost::Library> LoadPlugin(const std::string& path, int* status);

// The highest sample rate modhost runs at, given or read from a file header.
constexpr uint32_t kMaxRate = 1000000;

// The program's name as it was started (argv[0]), for the command lines modhost prints.
void SetProgram(const char* argv0);
const std::string& Program();
// The whole command line (argv[0..argc-1]), for a command that runs itself again in a child.
void SetArguments(int argc, char** argv);
const std::vector<std::string>& Arguments();

// One command-line argument as a POSIX shell (or cmd.exe, for plain paths) reads it back.
std::string ShellQuote(const std::string& arg);

// How a printed command line starts this program again in the shell that ran it: its name as
// started, or under Wine "WINEPREFIX=... wine /unix/path/modhost.exe".
std::string RerunProgram();
// The variables such a line sets before the program (Linux: LD_PRELOAD, ASAN_OPTIONS and
// UBSAN_OPTIONS where they are set), as names and values.
std::vector<std::pair<std::string, std::string>> RerunEnvironment();
// A path as that shell takes it (under Wine, a Windows path becomes its Unix path), quoted.
std::string ShellPath(const std::string& path);

// modhost's release version ("1.0.0"), the one --version prints and the reports carry, and the
// platform this program checks plug-ins of ("linux-i686", "windows-i686").
const char* ModhostVersion();
const char* ModhostPlatform();
// The fields every JSON document of modhost's carries: `schema_version` (the document's own, whose
// fields are added within a version, never renamed or removed), `modhost_version`, `platform`.
nlohmann::json DocumentStamp(int schema_version);

// How much a command prints: -q (only what went wrong and the last line), the default, or -v
// (also what the plug-in wrote and the details of each step). Every command takes both flags
// (AddVerbosityFlags); the one given last wins.
enum class Verbosity { kQuiet, kNormal, kVerbose };
void AddVerbosityFlags(CLI::App* command);
Verbosity CurrentVerbosity();
bool Quiet();
bool Verbose();

// A path as the Unix programs that modhost starts take it: under Wine a Windows path's Unix path,
// elsewhere the path itself.
std::string UnixPath(const std::string& path);

// The file name suffix of plug-in libraries on this platform.
extern const char kLibrarySuffix[];

// When `path` is a folder: true, with the plug-in libraries in it (kLibrarySuffix, sorted by
// name) in *found. False for anything else.
bool LibrariesIn(const std::string& path, std::vector<std::string>* found, std::string* error);

}  // namespace modhost

#endif  // MODHOST_CORE_CLI_H

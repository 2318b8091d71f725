// render/patch.h - modhost render of a patch file: modules of one or several plug-ins connected
// through sehost::Patch, each with its own edge files and settings as a render takes them. The
// file is read (patch_file.cpp) by the parent, which makes the outputs' temporary files, and by
// the child, which renders (patch_run.cpp) and reports (patch_report.cpp). Only render/
// includes it.
//
// The file, one JSON object:
//   "rate" (Hz; default: the input files', else 48000), "block" (default 1024), "length"
//   (seconds as a number or as render's --length takes them; default: the longest input);
//   "modules": [{"name", "library", "in", "set", "out", "midi-in", "midi-out"}], where each of
//   the last five maps a pin name to what render's option of that name takes after "PIN="
//   ("set" also a list of them: the steps of one pin); a library without a file name extension
//   gets this platform's (.so, .dll);
//   "connections": [{"from", "output", "to", "input"}], modules by name, pins by name or number.
// Relative paths are the patch file's folder's (a library's: --plugins DIR's, where given).
#ifndef MODHOST_RENDER_PATCH_H
#define MODHOST_RENDER_PATCH_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/steps.h"

namespace modhost {
namespace render {

struct PatchModule {
    std::string name, library;  // library: as the file names it
    Args args;  // the module as a render: its library, edge files and settings, as PIN=... texts
    std::vector<std::string> outputs;  // the files of its audio outputs, then of its MIDI outputs
};

struct PatchConnection {
    std::string from, output, to, input;
};

struct PatchFile {
    std::string path, folder;  // folder: "" or ending in a separator
    uint32_t rate = 0;         // 0: the inputs', else 48000
    uint32_t block = 1024;
    std::string length;        // seconds; empty: the longest input
    std::vector<PatchModule> modules;
    std::vector<PatchConnection> connections;
};

// Whether render's first argument names a patch file (it ends in .json).
bool IsPatchFile(const std::string& path);
// Reads and checks the file's form (not its plug-ins); throws Error.
void ReadPatchFile(const Args& args, PatchFile* file);
// The files a patch's render writes, in the order of the child's temporary files: each
// module's audio outputs, then its MIDI outputs, module by module; then the picture.
std::vector<std::string> PatchOutputNames(const Args& args, const PatchFile& file);

// The child's answer checked as CheckAnswer checks a render's, module by module against the
// patch file and the temporary files it wrote (`made`, in PatchOutputNames' order).
void CheckPatchAnswer(const Args& args, const nlohmann::json& result, const std::vector<std::string>& made);

// The child's work: the patch rendered into the temporary files, and its report. Throws Error.
nlohmann::json RenderPatch(const Args& args);
// The report for a person (warnings on stderr, the summary on stdout).
void PrintPatchReport(const nlohmann::json& report);

}  // namespace render
}  // namespace modhost

#endif  // MODHOST_RENDER_PATCH_H

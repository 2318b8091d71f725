// new/project.cpp - modhost new DIR: writes a module project on the installed SDK into a new (or
// empty) folder: CMakeLists.txt, CMakePresets.json (linux-i686, linux-i686-asan and
// windows-i686, with the SDK's location), the module's one source file, README.md and
// .gitignore. The module's source is one of the example modules, renamed after the project.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "new/new.h"
#include "new/ship.h"

namespace modhost {
namespace {

namespace fs = std::filesystem;

#include "modhost_templates.inc"  // kAudioTemplate, kMidiTemplate (and the files of ship.cpp)

// An example module that a project starts from.
struct Template {
    const char* text;
    // Must be spelled as in `text`: ModuleSource derives the other spellings from it, for Inverter
    // the file name inverter.cpp and the macro INVERTER_PINS.
    const char* example;  // its class name, renamed after the project
    const char* render;   // the project test's render arguments after the library; @NAME@: target
};
const Template kAudio = {kAudioTemplate, "Inverter",
                         "--set In=5 --out Out=@NAME@.wav --length 0.1 --quiet"};
// CMakeLists pastes the arguments as they stand into a CMake command, so one with a space, such as
// the pin name MIDI Out, carries its own quotes.
const Template kMidi = {kMidiTemplate, "Transposer",
                        "--midi-out \"MIDI Out=@NAME@.mid\" --length 0.1 --quiet"};

// The spellings of one project name. MakeNames fills target, cls and upper by appending, so it
// needs an object that is still empty; id is set afterwards by NewProject, from --id or from cls.
struct Names {
    std::string target;  // tremolo, my_gain: the library, its source file, its tests
    std::string cls;     // Tremolo, MyGain: the module class and its name
    std::string id;      // the identifier patches find it by (--id; default: the class name)
    std::string upper;   // TREMOLO, MY_GAIN: the pin table's macro
};

// Plain ASCII tests that do not depend on the locale. The bytes of other UTF-8 letters fail them,
// so MakeNames treats such letters as gaps: "Größe" gives the words Gr and e.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsWordChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The names from the project's name: its letters and digits, words split by anything else, the
// first a letter. False, with the reason, for a name that gives none.
bool MakeNames(const std::string& name, Names* n, std::string* why) {
    // The last word is the one being built. It stays empty through a run of separators, so "my -
    // gain" gives two words, not one for each gap; the check after the loop drops an empty word
    // left by a separator at the end, or by an empty name.
    std::vector<std::string> words(1);
    for (char c : name) {
        if (IsWordChar(c) && c != '_') words.back() += c;
        else if (!words.back().empty()) words.emplace_back();
    }
    if (words.back().empty()) words.pop_back();
    // Digits may follow but not lead, since the class name must be a C++ identifier: "gain 2"
    // passes and "2 gain" does not. `words` is tested for emptiness first because words[0] would
    // not exist.
    if (words.empty() || !IsLetter(words[0][0])) {
        *why = "the module's name ('" + name + "') must begin with a letter (A-Z, a-z): give --name";
        return false;
    }
    // "my-gain" gives target my_gain, upper MY_GAIN and cls MyGain. The class keeps the inner
    // capitals that the target loses: "myGain" is one word and gives MyGain and mygain.
    for (const std::string& w : words) {
        if (!n->target.empty()) n->target += '_', n->upper += '_';
        for (char c : w) n->target += Lower(c), n->upper += Upper(c);
        n->cls += Upper(w[0]) + w.substr(1);
    }
    for (const char* kept : {"all", "clean", "help", "install", "package", "test"}) {
        if (n->target == kept) {
            *why = "'" + n->target + "' is a target name that CMake keeps for itself: give --name";
            return false;
        }
    }
    return true;
}

// `text` with every whole-word `from` replaced by `to`.
std::string ReplaceWord(const std::string& text, const std::string& from, const std::string& to) {
    // `from` must not be empty, or the search would stay in one place forever. A hit inside a
    // longer word is copied unchanged and the search goes on after it: with Inverter to Tremolo,
    // "Inverter InverterX" becomes "Tremolo InverterX".
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
        const size_t end = hit + from.size();
        const bool whole = (hit == 0 || !IsWordChar(text[hit - 1])) &&
                           (end == text.size() || !IsWordChar(text[end]));
        out += text.substr(at, hit - at) + (whole ? to : from);
    }
    return out + text.substr(at);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// `text` with the backslashes that end the lines of each macro in one column again, one
// space after its longest line (renaming moved them).
std::string AlignContinuations(const std::string& text) {
    std::vector<std::string> lines;
    // The test is <= so that text ending in a line end yields one last empty line; joining the
    // lines below then gives back the same final line end.
    for (size_t at = 0, end; at <= text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    auto continued = [](const std::string& l) { return !l.empty() && l.back() == '\\'; };
    // Cuts the backslash and the spaces before it. A line of nothing else gives an empty body,
    // since npos + 1 is 0.
    auto body = [](const std::string& l) {
        std::string b = l.substr(0, l.size() - 1);
        return b.substr(0, b.find_last_not_of(' ') + 1);
    };
    for (size_t first = 0; first < lines.size(); ++first) {
        if (!continued(lines[first])) continue;
        // The lines from `first` up to but not including `last` are one run of continued lines.
        // The macro's closing line has no backslash, so it does not count towards the width.
        size_t last = first, width = 0;
        for (; last < lines.size() && continued(lines[last]); ++last)
            width = std::max(width, body(lines[last]).size());
        for (size_t i = first; i < last; ++i) {
            // With a width of 10, a body of 10 characters gets one space and a body of 7 gets
            // four, which puts both backslashes at index 11. The width is the largest body, so the
            // count does not fall below 1.
            const std::string b = body(lines[i]);
            lines[i] = b + std::string(width + 1 - b.size(), ' ') + '\\';
        }
        first = last;
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// The module's source: the example renamed after the project. False when the project's class
// name is a word that the example uses for something else (Invert, Open, ...).
bool ModuleSource(const Template& t, const Names& n, std::string* out) {
    const std::string example = t.example;
    std::string text = t.text;
    // If taking the new class name out of the example changes it, the word is already in use
    // there, and renaming would merge two different things under one name. The example's own name
    // is let through, because the class then keeps its name.
    if (n.cls != example && ReplaceWord(text, n.cls, "") != text) return false;
    std::string lower, upper;
    for (char c : example) lower += Lower(c), upper += Upper(c);
    text = Replace(text, "an example MIDI module on the frame", "a MIDI module on the frame");
    text = Replace(text, "an example module on the frame", "a module on the frame");
    text = Replace(text, "\"Example module\\n", "\"");
    // Done apart from the class name because the identifier can differ from it, through --id, and
    // because the word search below would not find Inverter in Example_Inverter.
    text = Replace(text, "\"Example_" + example + "\"", "\"" + n.id + "\"");
    text = ReplaceWord(text, example, n.cls);
    // For my_gain, INVERTER_PINS becomes MY_GAIN_PINS; the backslashes are aligned last, when
    // every name has its final length.
    text = ReplaceWord(text, upper + "_PINS", n.upper + "_PINS");
    *out = AlignContinuations(Replace(text, lower + ".cpp", n.target + ".cpp"));
    return true;
}

// One name serves as the CMake project, the library target and the source file, so the .cpp named
// here must match the file that NewProject writes.
std::string CMakeLists(const Template& t, const Names& n) {
    const std::string& name = n.target;
    return "# " + name + ": a module on the frame, built as " + name + ".so (linux-i686) and " + name +
           ".dll (windows-i686).\n"
           "cmake_minimum_required(VERSION 3.25)\n"
           "project(" + name + " VERSION 0.1.0 LANGUAGES C CXX)\n"
           "\n"
           "# The module SDK; CMakePresets.json says where it is (SEFrame_DIR).\n"
           "find_package(SEFrame 1.0 CONFIG REQUIRED)\n"
           "\n"
           "# Frame version 2240 and a 12-byte process-function handle (see the guide, \"The frame's\n"
           "# settings\"); add ASSERTIONS to keep the frame's development assertions in every build.\n"
           "se_add_plugin(" + name + " FRAME_VERSION 2240 HANDLE_BYTES 12 SOURCES " + name + ".cpp)\n"
           "\n"
           "# ctest: a test per modhost validate check (modhost-waivers.txt, when there is one, names the\n"
           "# checks whose failure is accepted for now, each with its reason), and one modhost render.\n"
           "enable_testing()\n"
           "# The render is held to the reference in expected/ at block sizes 1024, 64 and 1 (the DLL\n"
           "# too); `cmake --build --preset linux-i686 --target " + name + "_expected` writes it.\n"
           "se_add_module_tests(" + name + " RENDER " + Replace(t.render, "@NAME@", name) + " EXPECT expected)\n";
}

// `sdk` must be an absolute path, since it is written into the presets as it stands and CMake may
// run from another folder. NewProject makes it so in both of its branches.
nlohmann::ordered_json Presets(const std::string& sdk) {
    using json = nlohmann::ordered_json;  // keys in the order written
    const std::string package = sdk + "/lib/cmake/SEFrame";
    auto configure = [&](const char* name, const char* display, const char* toolchain,
                         const char* type) {
        // ${sourceDir} is left for CMake to expand, so each preset builds in its own folder under
        // the project, wherever that lies.
        return json{{"name", name},
                    {"displayName", display},
                    {"generator", "Ninja"},
                    {"binaryDir", std::string("${sourceDir}/build/") + name},
                    {"toolchainFile", sdk + "/cmake/" + toolchain},
                    {"cacheVariables", {{"CMAKE_BUILD_TYPE", type}, {"SEFrame_DIR", package}}}};
    };
    json asan = configure("linux-i686-asan", "Linux i686 with AddressSanitizer and UBSan",
                          "toolchain-linux-i686.cmake", "Debug");
    asan["cacheVariables"]["SE_SANITIZE"] = "ON";
    json j = {{"version", 6},
              {"cmakeMinimumRequired", {{"major", 3}, {"minor", 25}, {"patch", 0}}},
              {"configurePresets",
               {configure("linux-i686", "Linux i686 (g++ -m32): the .so for modhost",
                          "toolchain-linux-i686.cmake", "RelWithDebInfo"),
                asan,
                configure("windows-i686", "Windows i686 (mingw-w64): the DLL for the host",
                          "toolchain-mingw-i686.cmake", "Release")}},
              {"buildPresets", json::array()},
              {"testPresets", json::array()}};
    // The names must match the configure presets above, which the build and test presets refer to.
    // noTestsAction makes ctest fail when it finds no tests, instead of passing an empty run.
    for (const char* name : {"linux-i686", "linux-i686-asan", "windows-i686"}) {
        j["buildPresets"].push_back({{"name", name}, {"configurePreset", name}});
        j["testPresets"].push_back({{"name", name},
                                    {"configurePreset", name},
                                    {"output", {{"outputOnFailure", true}}},
                                    {"execution", {{"noTestsAction", "error"}}}});
    }
    return j;
}

std::string Readme(const Names& n, const std::string& sdk, bool midi) {
    const std::string& name = n.target;
    // Needs no ShellQuote: MakeNames lets only lower-case ASCII letters, digits and underscores
    // into the target. The SDK's path can hold spaces or other shell characters and is quoted.
    const std::string so = "build/linux-i686/" + name + ".so";
    const std::string modhost = ShellQuote(sdk + "/bin/linux-i686/modhost");
    // The pins and values used here are those of the two examples and must follow the templates,
    // like the render arguments in kAudio and kMidi.
    const std::string render =
        midi ? modhost + " render " + so + " --midi-in \"MIDI In=song.mid\" --set Semitones=7 \\\n"
                   "    --midi-out \"MIDI Out=/tmp/" + name + ".mid\"\n"
             : modhost + " render " + so + " --set In=5 --length 1 \\\n"
                   "    --out Out=/tmp/" + name + ".wav --plot /tmp/" + name + ".svg\n";
    return "# " + n.cls + "\n\n" +
           (midi ? "A MIDI module on the frame: notes from \"MIDI In\" leave \"MIDI Out\" moved by "
                   "\"Semitones\".\n"
                 : "An audio module on the frame: \"Out\" is \"In\" upside down.\n") +
           "Its source is `" + name + ".cpp`. It builds on the module SDK in `" + sdk + "`, whose\n"
           "place `CMakePresets.json` records (its toolchain files and `SEFrame_DIR`: change them there\n"
           "if the SDK moves). The guide is `" + sdk + "/doc/writing-a-module.md`.\n"
           "\n"
           "## Build and test\n"
           "\n"
           "```sh\n"
           "cmake --preset linux-i686 && cmake --build --preset linux-i686 && ctest --preset linux-i686\n"
           "cmake --preset windows-i686 && cmake --build --preset windows-i686 && ctest --preset windows-i686\n"
           "cmake --preset linux-i686-asan && cmake --build --preset linux-i686-asan && ctest --preset linux-i686-asan\n"
           "```\n"
           "\n"
           "`linux-i686` builds `" + so + "`, the library that `modhost` loads on Linux, and\n"
           "`windows-i686` builds `build/windows-i686/" + name + ".dll`, the module for the host. Each test\n"
           "preset runs every `modhost validate` check on its library as a test of its own (`" + name + ".process.finite`,\n"
           "...; the DLL under Wine) and one `modhost render` (where the SDK's modhost for that platform\n"
           "has the command); `ctest --output-junit FILE` lists them for CI. A check the project must\n"
           "accept failing for now goes into `modhost-waivers.txt`, a line each: its name, then why. It\n"
           "still runs, and its test is reported skipped.\n"
           "\n"
           "The render is also held to a reference, `expected/`, at block sizes 1024, 64 and 1, bit for\n"
           "bit: samples, MIDI, statuses and sleep (`" + name + ".compare.block1024`, ...; the DLL is held to\n"
           "the same one). Write it once the module does what it should, and commit it:\n"
           "`cmake --build --preset linux-i686 --target " + name + "_expected`. Until then those tests are\n"
           "skipped; after a change that is meant to alter the output, run it again. A mismatch names the\n"
           "first differing sample, message or status and draws both in\n"
           "`build/<preset>/" + name + "-mismatch-block<N>.svg`. `linux-i686-asan` builds the\n"
           "module with AddressSanitizer and UndefinedBehaviorSanitizer and runs the same tests: a\n"
           "write past the end of an array often shows nowhere else.\n"
           "\n"
           "## Look at it\n"
           "\n"
           "```sh\n" +
           modhost + " info " + so + "\n" +
           modhost + " validate " + so + "\n" + render +
           "```\n" +
           (midi ? "\n`song.mid` stands for any Standard MIDI File.\n" : "") +
           "\n"
           "## Ship it\n"
           "\n"
           "Choose the module's name and identifier in `SE_MODULE(...)` at the end of `" + name + ".cpp`\n"
           "before a patch stores it: patches find the module by its identifier. Then copy\n"
           "`build/windows-i686/" + name + ".dll` into the modules folder of the (32-bit) host, or hand\n"
           "out the archive that `scripts/release.sh` makes of it (`dist/" + name + "-VERSION-win32.zip`: the\n"
           "DLL, `INSTALL.txt`, `LICENSE`, `SHA256SUMS`; the same bytes every time).\n"
           "\n"
           "`.github/workflows/ci.yml` builds both presets on Debian 12, runs the tests (the DLL's under\n"
           "Wine), keeps their JUnit reports, sums the checks up on the run's page and, on a tag `v*`,\n"
           "makes the release archive. Its steps are `ci/steps.sh packages|linux-i686|windows-i686|summary`,\n"
           "which run the same way here; the SDK must be where `MODULE_SDK_DIR` says (`sdk/` in the repository\n"
           "by default).\n";
}

// The SDK beside this program: <sdk>/bin/linux-i686/modhost, or <dist>/linux-i686/modhost with
// the SDK in <dist>/sdk.
std::string FindSdk(std::string* looked) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path dir = self.parent_path();
    // A modhost at /opt/sdk/bin/linux-i686/modhost tries /opt/sdk first; one at
    // /work/dist/linux-i686/modhost tries /work first and then /work/dist/sdk.
    for (const fs::path& candidate : {dir.parent_path().parent_path(), dir.parent_path() / "sdk"}) {
        const fs::path sdk = fs::weakly_canonical(candidate, ec);
        *looked += (looked->empty() ? "" : ", ") + sdk.string();
        if (fs::exists(sdk / "lib/cmake/SEFrame/SEFrameConfig.cmake", ec)) return sdk.string();
    }
    return {};
}

bool WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing writes out what is still buffered, so a full disk shows in the stream's state before
    // it is returned. A failed open shows there too.
    out.close();
    return bool(out);
}

// Every refusal for a bad folder, name, option or SDK comes before the first folder is made, so a
// refused call leaves nothing on disk. A new check belongs above create_directories for the same
// reason.
int NewProject(const std::string& dir_text, std::string name, std::string sdk, bool midi, const Shipping& ship) {
    std::error_code ec;
    fs::path dir = fs::absolute(dir_text, ec).lexically_normal();
    // "." also comes here: made absolute and normal it ends in '/', and its file name would be
    // empty, leaving no default for the project's name.
    if (dir.filename().empty()) dir = dir.parent_path();  // DIR given with a trailing '/'
    if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec)))
        return Fail(kExitUsage, dir.string() + " is not an empty folder: modhost new writes only "
                                               "into a new or empty one");
    if (name.empty()) name = dir.filename().string();
    Names n;
    std::string why;
    if (!MakeNames(name, &n, &why)) return Fail(kExitUsage, why);
    n.id = ship.id.empty() ? n.cls : ship.id;
    if (!ShippingOk(ship, &why)) return Fail(kExitUsage, why);
    const Template& t = midi ? kMidi : kAudio;
    std::string source;
    if (!ModuleSource(t, n, &source))
        return Fail(kExitUsage, "the module's class would be called " + n.cls +
                                    ", a name its source already uses: give another --name");

    if (sdk.empty()) {
        std::string looked;
        sdk = FindSdk(&looked);
        if (sdk.empty())
            return Fail(kExitNoFile, "no SDK beside this modhost (looked in " + looked +
                                         "): give --sdk DIR, the SDK's folder (dist/sdk)");
    } else {
        sdk = fs::weakly_canonical(fs::absolute(sdk, ec), ec).string();
        if (!fs::exists(fs::path(sdk) / "lib/cmake/SEFrame/SEFrameConfig.cmake", ec))
            return Fail(kExitNoFile, sdk + " is not an SDK: no lib/cmake/SEFrame/SEFrameConfig.cmake");
    }

    fs::create_directories(dir, ec);
    if (ec) return Fail(kExitOutputFailed, "cannot make " + dir.string() + ": " + ec.message());
    std::vector<std::pair<std::string, std::string>> files = {
        {"CMakeLists.txt", CMakeLists(t, n)},
        {"CMakePresets.json", Presets(sdk).dump(2) + "\n"},
        {n.target + ".cpp", source},
        {"README.md", Readme(n, sdk, midi)},
        {".gitignore", "/build/\n/dist/\n"},
    };
    for (auto& f : ShippingFiles(ship, n.target, n.cls)) files.push_back(std::move(f));
    for (const auto& [file, text] : files) {
        // A listed file may lie in a folder below the project. An error here is not checked on its
        // own: the write that follows fails and reports the path.
        fs::create_directories((dir / file).parent_path(), ec);
        if (!WriteFile(dir / file, text))
            return Fail(kExitOutputFailed, "cannot write " + (dir / file).string());
        // The size test keeps the subtraction from wrapping round for names shorter than the
        // ending. Scripts get the execute bits added to the mode they have; failing to set them
        // does not fail the command.
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".sh") == 0)
            fs::permissions(dir / file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add, ec);
    }

    // Quiet is asked after the writing, so it silences the summary and not the work.
    if (Quiet()) return kExitOk;
    if (Verbose())
        for (const auto& file : files) printf("  %s\n", (dir / file.first).string().c_str());
    printf("wrote %s: %s module %s (%s.cpp) on the SDK in %s\n", dir.string().c_str(),
           midi ? "a MIDI" : "an audio", n.cls.c_str(), n.target.c_str(), sdk.c_str());
    // The folder is quoted so that the printed cd line can be pasted even when the path holds
    // spaces.
    printf("next:\n  cd %s\n  cmake --preset linux-i686 && cmake --build --preset linux-i686 && "
           "ctest --preset linux-i686\n", ShellQuote(dir.string()).c_str());
    return kExitOk;
}

}  // namespace

void AddNewCommand(CLI::App& app, int* status) {
    auto* cmd = app.add_subcommand("new", "write a module project on the installed SDK into a new folder");
    // The options live in shared pointers because CLI11 keeps references to them and fills them in
    // during the parse, after this function has returned. The callback's [=] copies the pointers,
    // which keeps the values alive as long as the command.
    auto dir = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>();
    auto sdk = std::make_shared<std::string>();
    auto midi = std::make_shared<bool>(false);
    auto ship = std::make_shared<Shipping>();
    cmd->add_option("DIR", *dir, "the project's folder: new, or empty")->required();
    cmd->add_flag("--midi", *midi, "a MIDI module (MIDI in, a list pin, MIDI out); default: audio");
    cmd->add_option("--name", *name, "the module's name (default: the folder's name)");
    cmd->add_option("--sdk", *sdk, "the SDK's folder (default: the one beside this modhost)");
    cmd->add_option("--id", ship->id, "the module's identifier, which patches store (default: its class name)");
    cmd->add_option("--author", ship->author, "who holds the copyright (default: \"The NAME authors\")");
    cmd->add_option("--license", ship->license, "MIT (the default) or none")->check(CLI::IsMember({"MIT", "none"}));
    AddVerbosityFlags(cmd);
    // Runs during app.parse when this command was given; the exit status goes out through
    // `status`, which must therefore still exist then.
    cmd->callback([=] { *status = NewProject(*dir, *name, *sdk, *midi, *ship); });
}

}  // namespace modhost

// render/patch_file.cpp - a patch file read and its form checked: the modules with their
// libraries, edge files and settings as render's options, the connections, rate, block size
// and length; and the files its render writes. What the plug-ins make of it is patch_run.cpp's.
#include <fstream>
#include <sstream>

#include "render/patch.h"

namespace modhost {
namespace render {

using Json = nlohmann::json;

namespace {

// Turns a patch file's JSON into a PatchFile, with each module's pins rewritten as the PIN=...
// texts that render's options take, so that one module can be handled like a render of one
// plug-in. ReadPatchFile sets the path and folder first, because the module readers resolve names
// against them, then checks the patch-wide values, the modules and the connections; the first
// fault throws an Error that says where it is. The order of each module's outputs is shared state
// of a kind: PatchOutputNames lists files by it, and CheckPatchAnswer cuts the list of temporary
// files by it.
const char* const kModuleKeys[] = {"name", "library", "in", "set", "out", "midi-in", "midi-out"};
const char* const kConnectionKeys[] = {"from", "output", "to", "input"};
const char* const kPatchKeys[] = {"rate", "block", "length", "modules", "connections"};

// N is deduced from the table, so a key is added in the table alone. The inner loop does not stop
// at a match, because the error lists the whole table.
template <size_t N>
void OnlyKeys(const Json& j, const char* const (&keys)[N], const std::string& where) {
    for (const auto& item : j.items()) {
        bool known = false;
        std::string all;
        for (const char* k : keys) {
            known = known || item.key() == k;
            all += (all.empty() ? "" : ", ") + Quote(k);
        }
        if (!known) Throw(kExitBadInput, where + ": no key " + Quote(item.key()) + " here; the keys: " + all);
    }
}

// contains comes first because operator[] on a const Json must not be given a key that is absent.
std::string Text(const Json& j, const char* key, const std::string& where) {
    if (!j.contains(key) || !j[key].is_string() || j[key].get<std::string>().empty())
        Throw(kExitBadInput, where + ": " + Quote(key) + " wants a text that is not empty");
    return j[key];
}

bool IsAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

// Plain joining works because folder is empty or ends in a separator: "patches/" and "sub/a.wav"
// give "patches/sub/a.wav".
std::string Within(const std::string& folder, const std::string& path) {
    return IsAbsolute(path) ? path : folder + path;
}

// A library named without an extension gets this platform's.
std::string LibraryPath(const Args& args, const PatchFile& file, std::string name) {
    // The search for a dot starts after the last separator, so a dot in a folder's name does not
    // pass for an extension: "v1.2/gain" still gets the suffix.
    const size_t slash = name.find_last_of("/\\");
    if (name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) name += kLibrarySuffix;
    // A relative --plugins folder is taken as given, not from the patch file's folder. A library
    // with an absolute path ignores both.
    if (args.plugins.empty()) return Within(file.folder, name);
    const char last = args.plugins.back();
    return Within(args.plugins + (last == '/' || last == '\\' ? "" : "/"), name);
}

// A value as render's options take it: a text, or a number as JSON writes it.
std::string OptionText(const Json& v, const std::string& where) {
    if (v.is_string()) return v;
    // A number becomes its JSON text, so 0.5 and "0.5" reach the option's parser alike.
    if (v.is_number()) return v.dump();
    Throw(kExitBadInput, where + ": wants a text or a number, not " + v.dump());
}

// "in": {"PIN": "FILE[:CHANNEL]"}, ... as PIN=... texts; files within the patch's folder.
void Edges(const Json& m, const char* key, const PatchFile& file, bool paths, const std::string& where,
           std::vector<std::string>* into, std::vector<std::string>* files = nullptr) {
    if (!m.contains(key)) return;
    const Json& edges = m[key];
    if (!edges.is_object())
        Throw(kExitBadInput, where + ": " + Quote(key) + " wants an object: {\"PIN\": ..., ...}");
    for (const auto& e : edges.items()) {
        const std::string at = where + ": " + Quote(key) + " " + Quote(e.key());
        std::vector<Json> values;
        // Only "set" may list several values for a pin. A list under a key that takes files stays
        // whole, and OptionText refuses it.
        if (e.value().is_array() && !paths) values.assign(e.value().begin(), e.value().end());
        else values.push_back(e.value());
        for (const Json& v : values) {
            const std::string text = OptionText(v, at);
            // With the folder "p/", "in": {"Left": "a.wav"} becomes "Left=p/a.wav". The files list
            // gets the path without the pin, in the same order.
            into->push_back(e.key() + "=" + (paths ? Within(file.folder, text) : text));
            if (files) files->push_back(Within(file.folder, text));
        }
    }
}

PatchModule ReadModule(const Args& args, const PatchFile& file, const Json& m, size_t k) {
    // Errors name the module by its index until its name has been read, then by name.
    std::string where = file.path + ": modules[" + std::to_string(k) + "]";
    if (!m.is_object()) Throw(kExitBadInput, where + ": a module is an object with \"name\" and \"library\"");
    PatchModule module;
    module.name = Text(m, "name", where);
    where = file.path + ": module " + Quote(module.name);
    OnlyKeys(m, kModuleKeys, where);
    // The module starts from the command's own options, such as --format. The pin lists are still
    // empty in that copy, since ReadPatchFile has already refused --in, --set and the like.
    module.args = args;
    module.library = Text(m, "library", where);
    module.args.plugin = LibraryPath(args, file, module.library);
    // The picture is of the whole patch, so no module keeps it as its own.
    module.args.plot.clear();
    Edges(m, "in", file, true, where, &module.args.ins);
    Edges(m, "set", file, false, where, &module.args.sets);
    // "out" must be read before "midi-out": the temporary files are handed out with a module's
    // audio outputs first.
    Edges(m, "out", file, true, where, &module.args.outs, &module.outputs);
    Edges(m, "midi-in", file, true, where, &module.args.midi_ins);
    Edges(m, "midi-out", file, true, where, &module.args.midi_outs, &module.outputs);
    return module;
}

PatchConnection ReadConnection(const PatchFile& file, const Json& c, size_t k) {
    const std::string where = file.path + ": connections[" + std::to_string(k) + "]";
    if (!c.is_object()) Throw(kExitBadInput, where + ": a connection is {\"from\", \"output\", \"to\", \"input\"}");
    OnlyKeys(c, kConnectionKeys, where);
    PatchConnection connection;
    connection.from = Text(c, "from", where);
    connection.to = Text(c, "to", where);
    std::string* pins[] = {&connection.output, &connection.input};
    const char* keys[] = {"output", "input"};
    // A pin number is kept as text, 3 as "3". A negative number or a fraction is not unsigned, so
    // it goes on to Text and is refused.
    for (int i = 0; i < 2; ++i) *pins[i] = c.contains(keys[i]) && c[keys[i]].is_number_unsigned()
                                               ? c[keys[i]].dump()
                                               : Text(c, keys[i], where);
    return connection;
}

// The key must be present; callers test that first. The range is compared in 64 bits before
// narrowing, so 4294967297 is refused instead of wrapping to 1.
uint32_t Whole(const Json& j, const char* key, uint32_t low, uint32_t high, const std::string& where) {
    if (!j[key].is_number_unsigned() || j[key].get<uint64_t>() < low || j[key].get<uint64_t>() > high)
        Throw(kExitBadInput, where + ": " + Quote(key) + " wants a whole number from " + std::to_string(low) + " to " +
                                 std::to_string(high));
    return j[key].get<uint32_t>();
}

}  // namespace

bool IsPatchFile(const std::string& path) {
    // A shorter name would make size() - 5 wrap round.
    if (path.size() < 5) return false;
    std::string end = path.substr(path.size() - 5);
    for (char& c : end) c = char(tolower(static_cast<unsigned char>(c)));
    return end == ".json";
}

void ReadPatchFile(const Args& args, PatchFile* file) {
    file->path = args.plugin;
    const size_t slash = file->path.find_last_of("/\\");
    // The separator stays: "patches/a.json" gives "patches/", while "a.json" gives "" and leaves
    // names relative to the current folder.
    file->folder = slash == std::string::npos ? "" : file->path.substr(0, slash + 1);
    if (args.pin_options)
        Throw(kExitUsage, file->path + ": a patch file names its own inputs, settings, outputs, rate, block size and "
                                       "length; --in, --set, --out, --midi-in, --midi-out, --rate, --block, "
                                       "--length and --expect are for a plug-in");
    std::ifstream in(file->path, std::ios::binary);
    if (!in) Throw(kExitNoFile, "cannot read " + file->path + ": no such file");
    std::stringstream text;
    text << in.rdbuf();
    Json j;
    try {
        j = Json::parse(text.str());
    } catch (const Json::parse_error& e) {
        const std::string what = e.what();
        // The library's message begins with a bracketed exception id; the text after the first "]
        // " is what a person needs.
        const size_t bracket = what.find("] ");
        Throw(kExitBadInput, file->path + ": not JSON: " + (bracket == std::string::npos ? what : what.substr(bracket + 2)));
    }
    if (!j.is_object()) Throw(kExitBadInput, file->path + ": a patch file holds one JSON object");
    OnlyKeys(j, kPatchKeys, file->path);
    // An absent key leaves PatchFile's default, so rate stays 0 and is settled once the input
    // files are open.
    if (j.contains("rate")) file->rate = Whole(j, "rate", 1, kMaxRate, file->path);
    if (j.contains("block")) file->block = Whole(j, "block", 1, 1u << 20, file->path);
    if (j.contains("length")) {
        file->length = OptionText(j["length"], file->path + ": \"length\"");
        uint64_t seconds;
        // Read at rate 1 only to check the range in seconds. The text itself is kept, to be read
        // again at the patch's real rate.
        if (!ParseTime(file->length, 1, &seconds) || seconds > 10000000)
            Throw(kExitBadInput, file->path + ": \"length\": not a time from 0 to 1e7 seconds: " + file->length);
    }
    if (!j.contains("modules") || !j["modules"].is_array() || j["modules"].empty())
        Throw(kExitBadInput, file->path + ": \"modules\" wants a list of one module or more");
    for (size_t k = 0; k < j["modules"].size(); ++k) {
        file->modules.push_back(ReadModule(args, *file, j["modules"][k], k));
        // The bound leaves out the module just added. Names must be unique because connections and
        // reports find modules by them.
        for (size_t i = 0; i + 1 < file->modules.size(); ++i)
            if (file->modules[i].name == file->modules.back().name)
                Throw(kExitBadInput, file->path + ": two modules named " + Quote(file->modules[i].name));
    }
    if (j.contains("connections") && !j["connections"].is_array())
        Throw(kExitBadInput, file->path + ": \"connections\" wants a list");
    // The names are not looked up among the modules here; the render passes them to
    // sehost::Patch::Connect and throws its message if that fails.
    if (j.contains("connections"))
        for (size_t k = 0; k < j["connections"].size(); ++k)
            file->connections.push_back(ReadConnection(*file, j["connections"][k], k));
}

void CheckPatchAnswer(const Args& args, const Json& result, const std::vector<std::string>& made) {
    // The patch file is read afresh, so the child's answer is held against the file and not
    // against its own account of it.
    PatchFile file;
    ReadPatchFile(args, &file);
    auto malformed = [](const std::string& what) {
        Throw(kExitPluginFailed, "the plug-in's process gave a malformed answer (" + what + "); no output written");
    };
    // Equal counts also make every index into result["modules"] below valid.
    if (!result.is_object() || !result.contains("modules") || !result["modules"].is_array() ||
        result["modules"].size() != file.modules.size())
        malformed("not a report of each module");
    if (!result.contains("plot") || (args.plot.empty() ? !result["plot"].is_null() : result["plot"] != args.plot))
        malformed("another picture");
    size_t next = 0;
    std::vector<bool> reported(file.modules.size(), false);
    for (const PatchModule& m : file.modules) {
        Args module = m.args;
        module.rate = file.rate;
        module.block = file.block;
        module.length = file.length;
        // Each module takes the next outputs.size() names: with two outputs and then one, the
        // slices are made[0..2) and made[2..3). So made must hold at least as many names as the
        // modules have outputs.
        const std::vector<std::string> temps(made.begin() + long(next), made.begin() + long(next + m.outputs.size()));
        next += m.outputs.size();
        const Json* mine = nullptr;
        // Reports come in run order, not the file's order, so they are matched by name. As the
        // counts are equal and module names unique, a name reported twice leaves another module
        // without a report, which is malformed.
        for (size_t k = 0; k < file.modules.size(); ++k) {
            const Json& r = result["modules"][k];
            if (r.is_object() && r.contains("name") && r["name"] == m.name && !reported[k]) mine = &r, reported[k] = true;
        }
        if (!mine) malformed("no report of module " + Quote(m.name));
        CheckAnswer(module, *mine, m.outputs, temps);
    }
}

// This order must stay in step with the render, which opens the temporary files module by module
// and the picture's last.
std::vector<std::string> PatchOutputNames(const Args& args, const PatchFile& file) {
    std::vector<std::string> names;
    for (const PatchModule& m : file.modules) names.insert(names.end(), m.outputs.begin(), m.outputs.end());
    if (!args.plot.empty()) names.push_back(args.plot);
    return names;
}

}  // namespace render
}  // namespace modhost

// info/info.cpp - modhost info: a plug-in's properties, object types and pin table, as text for a
// person or as one JSON object. The plug-in is called in a child process, so a plug-in that
// crashes is reported as such.

#include <stdio.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>

#include "info/info.h"

namespace modhost {

namespace {

// Whether makeModule offers a GUI object the host accepts; the object is closed again at once.
bool OffersGui(const sehost::Library& library) {
    return sehost::GuiInstance::Create(library, 0) != nullptr;
}

// Calls the plug-in: getModuleProperties(0), makeModule for object types 1 and 2, the pin
// descriptions. Answers the JSON object that `modhost info --json` prints, or null with
// *error set when the plug-in does not answer as a plug-in must (no module 0, no object).
nlohmann::json DescribePlugin(const sehost::Library& library, std::string* error) {
    Step("getModuleProperties(0)");
    const sehost::ModuleInfo info = sehost::ReadModuleInfo(library, 0);
    if (!info.ok) {
        *error = "getModuleProperties(0, ...) answered 0: the library offers no module";
        return nullptr;
    }
    nlohmann::json j;
    j["plugin"] = library.Path();
    j["name"] = info.name;
    j["id"] = info.id;
    j["about"] = info.about;
    j["frame_version"] = info.sdk_version;

    Step("makeModule(0, 1) and the pin descriptions");
    std::string message;
    auto instance = sehost::Instance::Create(library, {}, &message);
    if (!instance) {
        *error = message;
        return nullptr;
    }
    Step("makeModule(0, 2)");
    j["object_types"] = OffersGui(library) ? nlohmann::json{1, 2} : nlohmann::json{1};

    nlohmann::json pins = nlohmann::json::array();
    for (const sehost::PinDescription& d : instance->Descriptions()) {
        if (d.repeated) continue;
        nlohmann::json p;
        p["description"] = d.description_index;
        p["pin"] = d.pin_index >= 0 ? nlohmann::json(d.pin_index) : nlohmann::json(nullptr);
        p["name"] = d.name;
        p["direction"] = DirectionName(d.direction);
        p["datatype"] = DatatypeName(d.datatype);
        p["default"] = d.default_value ? nlohmann::json(*d.default_value) : nlohmann::json(nullptr);
        if (d.datatype == DT_ENUM) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& item : d.list) list.push_back({{"label", item.label}, {"value", item.value}});
            p["list"] = list;
        } else if (d.datatype_extra) {
            p["extra"] = *d.datatype_extra;
        }
        p["flags"] = FlagNames(d.flags);
        pins.push_back(p);
    }
    const auto& descs = instance->Descriptions();
    bool repeats = false;
    for (const auto& d : descs)
        if (!d.repeated) repeats = sehost::GetsPin(d.flags) && (d.flags & IO_REPEATABLE);
    j["pin_count"] = instance->PinCount();
    j["last_pin_repeats"] = repeats;
    j["pins"] = pins;
    Step("MD_CLOSE");
    instance.reset();
    return j;
}

bool LooksLikeNumber(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    strtol(text.c_str(), &end, 10);
    return end && *end == '\0';
}

std::string Pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// The default of a list pin with the label it selects: "4 (5)".
std::string DefaultText(const nlohmann::json& pin) {
    if (pin["default"].is_null()) return "-";
    std::string text = pin["default"];
    if (pin.contains("list")) {
        const long value = strtol(text.c_str(), nullptr, 10);
        for (const auto& item : pin["list"])
            if (item["value"].get<long>() == value) {
                text += " (" + QuoteName(item["label"].get<std::string>()) + ")";
                break;
            }
    }
    return text;
}

// The module's own lines: properties, object types, the about text line by line.
void PrintModule(const nlohmann::json& j) {
    printf("Plug-in        %s\n", j["plugin"].get<std::string>().c_str());
    printf("Name           %s\n", Printable(j["name"].get<std::string>()).c_str());
    printf("Identifier     %s\n", Printable(j["id"].get<std::string>()).c_str());
    printf("Frame version  %d\n", j["frame_version"].get<int>());
    std::string types;
    for (const auto& t : j["object_types"])
        types += std::string(types.empty() ? "" : ", ") +
                 (t.get<int>() == 1 ? "1 (DSP module)" : "2 (GUI object)");
    printf("Object types   %s\n", types.c_str());
    const std::string about = j["about"];
    printf("About          ");
    for (size_t at = 0; at <= about.size();) {  // line by line, each made printable
        size_t nl = about.find('\n', at);
        if (nl == std::string::npos) nl = about.size();
        printf("%s%s", at ? "\n               " : "", Printable(about.substr(at, nl - at)).c_str());
        at = nl + 1;
    }
    printf("\n\n");
}

// A list pin's items under its row; a list the same as the row above's is said to be so.
void PrintList(const nlohmann::json& p, std::string* previous_list) {
    std::string list;
    bool numeric = false;
    std::string example;
    for (const auto& item : p["list"]) {
        const std::string label = item["label"];
        const int value = item["value"];
        list += (list.empty() ? "" : ", ") + QuoteName(label) + "=" + std::to_string(value);
        if (LooksLikeNumber(label)) {
            numeric = true;
            if (example.empty() && strtol(label.c_str(), nullptr, 10) != value)
                example = "\"" + label + "\" is the value " + std::to_string(value);
        }
    }
    if (list == *previous_list) {
        printf("              list: as above\n");
        return;
    }
    *previous_list = list;
    printf("              list: %s\n", list.c_str());
    if (numeric)
        printf("              labels look like numbers: a text given for this pin is read as a "
               "label first%s\n",
               example.empty() ? "" : (" (" + example + ")").c_str());
}

// The pin table: a row per description, its extra text and its list beneath it.
void PrintPins(const nlohmann::json& j) {
    const auto& pins = j["pins"];
    printf("Pins: %zu descriptions, %d pins; the last pin %s\n", pins.size(),
           j["pin_count"].get<int>(),
           j["last_pin_repeats"].get<bool>() ? "repeats (IO_REPEATABLE)" : "does not repeat");
    size_t name_width = 4, default_width = 7;
    for (const auto& p : pins) {
        name_width = std::max(name_width, QuoteName(p["name"]).size());
        default_width = std::max(default_width, DefaultText(p).size());
    }
    printf("  desc   pin  %s  dir  datatype  %s  flags\n", Pad("name", name_width).c_str(),
           Pad("default", default_width).c_str());
    std::string previous_list;
    for (const auto& p : pins) {
        std::string flags;
        for (const auto& f : p["flags"]) flags += (flags.empty() ? "" : " ") + f.get<std::string>();
        const std::string pin = p["pin"].is_null() ? "none" : std::to_string(p["pin"].get<int>());
        printf("  %4d  %4s  %s  %-3s  %-8s  %s  %s\n", p["description"].get<int>(), pin.c_str(),
               Pad(QuoteName(p["name"]), name_width).c_str(),
               p["direction"].get<std::string>().c_str(), p["datatype"].get<std::string>().c_str(),
               Pad(DefaultText(p), default_width).c_str(), flags.empty() ? "-" : flags.c_str());
        if (p.contains("extra"))
            printf("              extra text: %s\n", Printable(p["extra"].get<std::string>()).c_str());
        if (p.contains("list")) PrintList(p, &previous_list);
    }
}

void PrintText(const nlohmann::json& j) {
    if (Quiet()) {  // one line: who it is and how many pins
        printf("%s: %s (%s), frame version %d, %d pins\n", j["plugin"].get<std::string>().c_str(),
               Printable(j["name"].get<std::string>()).c_str(), Printable(j["id"].get<std::string>()).c_str(),
               j["frame_version"].get<int>(), j["pin_count"].get<int>());
        return;
    }
    PrintModule(j);
    PrintPins(j);
}

}  // namespace

void AddInfoCommand(CLI::App& app, int* status) {
    auto* cmd = app.add_subcommand("info", "show a plug-in's properties, object types and pins");
    auto path = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    auto child = std::make_shared<bool>(false);
    cmd->add_option("PLUGIN", *path, "the plug-in library (.so on Linux, .dll on Windows)")
        ->required();
    cmd->add_flag("--json", *json, "print one JSON object instead of text");
    cmd->add_flag("--child", *child, "(internal) do the plug-in calls in this process")
        ->group("");
    AddVerbosityFlags(cmd);
    cmd->callback([=] {
        if (*child) {
            PrepareChild();
            int load_status = kExitOk;
            auto library = LoadPlugin(*path, &load_status);
            if (!library) EndChild(load_status);
            std::string error;
            nlohmann::json j = DescribePlugin(*library, &error);
            if (j.is_null()) Report({{"error", error}});
            else Report({{"info", j}});
            EndChild(kExitOk);
        }
        const ChildEnd end = RunSelf({"info", *path, "--child"}, 60.0);
        if (Verbose())  // what the plug-in wrote while it was described
            for (const auto& line : end.noise) fprintf(stderr, "%s\n", Printable(line).c_str());
        for (const auto& r : end.reports) {
            if (r.contains("info") && r["info"].is_object()) {
                if (*json) {
                    printf("%s\n", r["info"].dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
                } else {
                    try {
                        PrintText(r["info"]);
                    } catch (const nlohmann::json::exception&) {
                        *status = Fail(kExitPluginFailed, *path + ": the child's description is malformed");
                        return;
                    }
                }
                *status = kExitOk;
                return;
            }
            if (r.contains("error")) {
                *status = Fail(kExitPluginFailed, *path + ": " + ReportText(r, "error"));
                return;
            }
        }
        if (end.kind == ChildEnd::Exited && end.code >= kExitNoFile && end.code <= kExitBadInput) {
            for (const auto& line : end.noise) fprintf(stderr, "%s\n", Printable(line).c_str());
            *status = int(end.code);
            return;
        }
        std::string what = *path + ": the plug-in crashed during info: " + DescribeEnd(end, 60.0);
        const std::vector<std::string> where = CrashPlace(end);
        if (!where.empty()) what += " at " + where.front();
        const std::string step = LastStep(end);
        if (!step.empty()) what += ", in " + step;
        if (!end.noise.empty()) what += "; it wrote: " + end.noise.back();
        *status = Fail(kExitPluginFailed, what);
    });
}

}  // namespace modhost

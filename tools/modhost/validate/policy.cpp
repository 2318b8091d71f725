// validate/policy.cpp - waivers, --strict, and a failure's fields.
#include <fstream>
#include <regex>

#include "validate/checks.h"
#include "validate/policy.h"

namespace modhost {

namespace {

// Reads a project's waiver file into a map from check name to reason, applies those waivers to one
// check's JSON result, and draws the fields of a failure out of such a result. ReadWaivers hands
// each line to ReadWaiver, which accepts only names that AllChecks lists. ApplyPolicy turns
// warnings into a failure before it looks for a waiver, so a waiver covers a strict failure too.
// It saves the check's own verdict in "result", and FailureFields reads that first, so a waived
// crash still gives a crash's fields.
bool IsCheckName(const std::string& name) {
    for (const CheckInfo& c : AllChecks())
        if (name == c.name) return true;
    return false;
}

std::string Trimmed(const std::string& text) {
    // The set holds "\r" because ReadWaivers opens the file in binary mode, where a CRLF line end
    // leaves one behind.
    const size_t from = text.find_first_not_of(" \t\r");
    if (from == std::string::npos) return "";
    return text.substr(from, text.find_last_not_of(" \t\r") + 1 - from);
}

// One line of a waiver file into *waivers; false with *error for a bad one.
bool ReadWaiver(const std::string& raw, Waivers* waivers, std::string* error) {
    const std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#') return true;
    const size_t end = line.find_first_of(" \t");
    const std::string name = line.substr(0, end);
    // The line is already trimmed, so a blank found in it has text after it; a name alone gives
    // npos and an empty reason.
    const std::string reason = end == std::string::npos ? "" : Trimmed(line.substr(end));
    if (!IsCheckName(name)) *error = "'" + name + "' is no check's name (modhost validate --list names them)";
    else if (reason.empty()) *error = name + " is waived without a reason";
    else if (waivers->reasons.count(name)) *error = name + " is waived twice";
    else waivers->reasons[name] = reason;
    // Success is read off *error, so it has to be empty on entry.
    return error->empty();
}

}  // namespace

bool ReadWaivers(const std::string& path, Waivers* waivers, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read it";
        return false;
    }
    std::string line;
    // Blank lines and comments count too, so the number matches an editor's. Waivers read before a
    // bad line stay in *waivers.
    for (int number = 1; std::getline(file, line); ++number) {
        if (ReadWaiver(line, waivers, error)) continue;
        *error = "line " + std::to_string(number) + ": " + *error;
        return false;
    }
    return true;
}

void ApplyPolicy(nlohmann::json* r, const Waivers& waivers, bool strict) {
    nlohmann::json& result = *r;
    if (strict && result["verdict"] == "PASS" && result.contains("warnings")) {
        std::string got;
        for (const auto& w : result["warnings"]) got += (got.empty() ? "" : "; ") + w.get<std::string>();
        result["verdict"] = "FAIL";
        result["expected"] = "no warnings (--strict)";
        result["got"] = got;
    }
    const auto waiver = waivers.reasons.find(result["name"].get<std::string>());
    if (waiver == waivers.reasons.end()) return;
    // Copied before the next line overwrites it.
    result["result"] = result["verdict"];
    result["verdict"] = "WAIVED";
    result["waiver"] = waiver->second;
}

nlohmann::json FailureFields(const nlohmann::json& r) {
    const std::string verdict = r.value("result", r["verdict"].get<std::string>());
    nlohmann::json f = nlohmann::json::object();
    if (verdict == "CRASH") {
        for (const char* key : {"crash", "step", "where", "output"})
            if (r.contains(key)) f[key] = r[key];
        return f;
    }
    // A named string, because the match results below hold iterators into it.
    const std::string got = r.value("got", "");
    f["expected"] = r.value("expected", "");
    f["got"] = got;
    // The texts name a pin as `pin 1 "Out"` or `(pin 1)`, and a clock as `clock 3000`.
    static const std::regex pin(R"re(pin (\d+)(?: "((?:[^"\\]|\\.)*)")?)re");
    static const std::regex clock_number(R"re(clock (\d+))re");
    std::smatch m;
    f["pin"] = nullptr;
    f["clock"] = nullptr;
    // For `pin 1 "Out" at clock 3000` this gives index 1, name Out and clock 3000. A text with
    // `(pin 1)` leaves the second group unmatched, and "name" is then absent.
    if (std::regex_search(got, m, pin)) {
        f["pin"] = {{"index", std::stol(m[1].str())}};
        if (m[2].matched) f["pin"]["name"] = m[2].str();
    }
    if (std::regex_search(got, m, clock_number)) f["clock"] = std::stoull(m[1].str());
    return f;
}

}  // namespace modhost

// new/ship.cpp - a new project's licence, CI workflow and release script (ship.h).
#include <time.h>

#include "new/ship.h"

namespace modhost {

namespace {

#include "modhost_templates.inc"  // kWorkflowTemplate, kStepsTemplate, kReleaseTemplate, kMitLicenseTemplate

// Checks a new project's identity fields and fills in the text of its starter files. ShippingOk is
// the gate on what the caller typed; ShippingFiles then builds one list of placeholder values and
// passes each template through Filled, giving back pairs of path and content and writing nothing
// to disk itself. Filled replaces a marker wherever it occurs and steps past the inserted text, so
// a value that contains its own marker cannot loop.
std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [from, to] : values)
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

bool ShippingOk(const Shipping& ship, std::string* why) {
    // An empty id passes, as neither the length nor the loop rejects it.
    bool plain = ship.id.size() <= 64;
    for (unsigned char c : ship.id) plain = plain && (isalnum(c) || c == '_' || c == '-' || c == '.');
    if (!plain) {
        *why = "--id '" + ship.id + "' is not a plain word of letters, digits, '_', '-' and '.' (at most 64)";
        return false;
    }
    for (unsigned char c : ship.author)
        if (c < 0x20 || c == 0x7F || c == '"') {
            *why = "--author holds a control character or a double quote";
            return false;
        }
    return true;
}

std::vector<std::pair<std::string, std::string>> ShippingFiles(const Shipping& ship, const std::string& target,
                                                              const std::string& cls) {
    const time_t now = time(nullptr);
    const struct tm* utc = gmtime(&now);
    // gmtime may return null, hence the fixed fallback; tm_year counts from 1900.
    const std::string year = std::to_string(utc ? utc->tm_year + 1900 : 2026);
    const std::vector<std::pair<std::string, std::string>> values = {
        {"@NAME@", target}, {"@CLASS@", cls}, {"@YEAR@", year},
        {"@AUTHOR@", ship.author.empty() ? "The " + cls + " authors" : ship.author}};
    std::vector<std::pair<std::string, std::string>> files = {
        {".github/workflows/ci.yml", Filled(kWorkflowTemplate, values)},
        {"ci/steps.sh", Filled(kStepsTemplate, values)},
        {"scripts/release.sh", Filled(kReleaseTemplate, values)},
    };
    if (ship.license == "MIT") files.push_back({"LICENSE", Filled(kMitLicenseTemplate, values)});
    return files;
}

}  // namespace modhost

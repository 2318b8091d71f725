// validate/policy.h - what a project decides about its checks' verdicts: waivers (a check whose
// failure it accepts for now, each with its reason), --strict (a warning fails), and the fields
// of a failure as a report file gives them.
#ifndef MODHOST_VALIDATE_POLICY_H
#define MODHOST_VALIDATE_POLICY_H

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace modhost {

// A waiver file: one waiver a line, "CHECK  REASON" (a check's name as --list gives it, then
// its reason, which may not be empty); blank lines and lines that begin with '#' say nothing.
struct Waivers {
    std::map<std::string, std::string> reasons;  // check name -> reason
};

// Reads `path` into *waivers. False with *error ("line 3: ...") for a file that cannot be
// read, a line without a reason, a check named twice or a name that is no check's.
bool ReadWaivers(const std::string& path, Waivers* waivers, std::string* error);

// A check's result (as CheckResult makes it) under the project's rules: with `strict`, a pass
// with warnings fails; a waived check keeps its own verdict in "result" and the reason in
// "waiver", and its verdict becomes WAIVED, whatever it gave.
void ApplyPolicy(nlohmann::json* result, const Waivers& waivers, bool strict);

// The fields of a check that did not pass, for a report file: "expected", "got", "pin"
// ({"index"} and, where the text quotes it, "name" of the first pin its text names) and "clock" (the first clock it names),
// null where the text names none; for a crash "crash", "step" and "output".
nlohmann::json FailureFields(const nlohmann::json& result);

}  // namespace modhost

#endif  // MODHOST_VALIDATE_POLICY_H

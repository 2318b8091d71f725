// validate/reports.h - validate's report files for CI: the run as a JSON document with its
// schema's version (--json-results, and --json's stdout), and as JUnit XML (--junit-xml), one
// test case per check per library.
#ifndef MODHOST_VALIDATE_REPORTS_H
#define MODHOST_VALIDATE_REPORTS_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace modhost {

// The version of the JSON document's layout: a reader that knows version N reads every
// document of version N; fields are added within a version, never renamed or removed.
constexpr int kResultsSchemaVersion = 1;

// The document of a run over `plugins` (each as ValidateOne makes it, or {"plugin", "error"}
// for one that could not be loaded): for one plug-in its object, for several {"plugins": [...]}
// with the totals; either way with "schema_version", "modhost_version", "platform" and, for
// each check that did not pass, its "failure" fields (policy.h).
nlohmann::json ResultsDocument(const std::vector<nlohmann::json>& plugins, const nlohmann::json& totals);

// The same run as JUnit XML: a <testsuite> per library (named by its file name, so a .so and a
// .dll sit side by side), a <testcase> per check with a <failure> (FAIL), an <error> (CRASH or
// a library that could not be loaded) or a <skipped> (WAIVED, with its reason and its own
// verdict).
std::string JunitXml(const std::vector<nlohmann::json>& plugins);

}  // namespace modhost

#endif  // MODHOST_VALIDATE_REPORTS_H

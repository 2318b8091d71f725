// validate/reports.cpp - the JSON document and the JUnit XML of a validate run.
#include <stdio.h>

#include "core/core.h"
#include "validate/policy.h"
#include "validate/reports.h"

namespace modhost {

namespace {

using Json = nlohmann::json;

// Turns the JSON results of a run into a results document and into JUnit XML. ResultsDocument has
// WithFailures add the failure fields to a copy of each plug-in's object, so the caller's objects
// stay as they were, and then stamps the whole. JunitXml joins one Suite per plug-in; Suite goes
// through the checks once, counting verdicts while it collects the cases, because the counts stand
// in the opening tag ahead of them. Outcome, CaseOutput and Where word a single case from fields
// that may be absent.
Json WithFailures(Json plugin) {
    if (!plugin.contains("checks")) return plugin;
    for (Json& check : plugin["checks"])
        if (check["verdict"] != "PASS") check["failure"] = FailureFields(check);
    return plugin;
}

// The length of the well-formed UTF-8 sequence at text[at], or 0.
size_t Utf8Length(const std::string& text, size_t at) {
    // Unsigned, since a plain char may be negative for bytes from 0x80 up and the comparisons
    // below would go wrong.
    const unsigned char c = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length: 0xC3 gives 2, 0xE2 gives 3. A continuation byte such as 0x80
    // gives 0, as do 0xC0 and 0xC1, which could only begin overlong forms, and bytes above 0xF4,
    // which lie past the last code point.
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 2 : (c & 0xF0) == 0xE0 ? 3
                                  : (c & 0xF8) == 0xF0 && c <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the text counts as malformed, which also keeps the loop
    // below inside the string.
    if (n == 0 || at + n > text.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    return n;
}

// A text as XML character data or an attribute value: markup escaped; what XML 1.0 cannot hold
// (control characters but tab and line end, bytes that are no UTF-8) as the text \xNN.
std::string Xml(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t n = Utf8Length(text, at);
        char hex[8];
        // Line ends and tabs go out as character references, because a parser would turn them into
        // spaces in an attribute value.
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '\n' || c == '\t') out += c == '\n' ? "&#10;" : "&#9;";
        else if (n == 0 || c < 0x20 || c == 0x7F) {
            // Byte 0x1B becomes the four characters \x1B, which fit the buffer with their
            // terminator.
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else out.append(text, at, n);
        // A malformed byte is stepped over alone, so the text after it is still read from its own
        // lead byte and the loop moves on each time.
        at += n ? n : 1;
    }
    return out;
}

// An absent key or a value that is no string gives "". The contains test has to come first,
// because operator[] on a const object may not be asked for a missing key.
std::string Text(const Json& j, const char* key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : ""; }

// What a check's case says besides its verdict: the note, warnings, the rerun and debugger lines.
std::string CaseOutput(const Json& check) {
    std::string out;
    if (check.contains("note")) out += "note: " + Text(check, "note") + "\n";
    if (check.contains("warnings"))
        for (const auto& w : check["warnings"]) out += "warning: " + w.get<std::string>() + "\n";
    if (check.contains("rerun")) out += "rerun: " + Text(check, "rerun") + "\n";
    if (check.contains("debug")) out += "debug: " + Text(check, "debug") + "\n";
    return out;
}

// Where a check crashed, a line a frame.
std::string Where(const Json& check) {
    // Each frame brings its own leading line end, so Outcome can append the text straight after
    // the step; without frames nothing is added.
    std::string text;
    if (check.contains("where"))
        for (const auto& w : check["where"]) text += (text.empty() ? "\nat: " : "\nfrom: ") + w.get<std::string>();
    return text;
}

// The element that tells a case's outcome, or "" for a pass.
std::string Outcome(const Json& check) {
    // After ApplyPolicy a waived check's verdict is WAIVED whatever it gave, so its own verdict is
    // read from "result", as in "waived (FAIL): reason".
    const std::string verdict = Text(check, "verdict");
    if (verdict == "WAIVED")
        return "      <skipped message=\"" + Xml("waived (" + Text(check, "result") + "): " + Text(check, "waiver")) + "\"/>\n";
    if (verdict == "FAIL")
        return "      <failure type=\"FAIL\" message=\"" + Xml(Text(check, "got")) + "\">" +
               Xml("expected: " + Text(check, "expected") + "\ngot: " + Text(check, "got")) + "</failure>\n";
    if (verdict == "CRASH")
        return "      <error type=\"CRASH\" message=\"" + Xml(Text(check, "crash")) + "\">" +
               Xml("crashed: " + Text(check, "crash") + "\nin step: " + Text(check, "step") + Where(check) +
                   (check.contains("output") ? "\nit wrote: " + Text(check, "output") : "")) +
               "</error>\n";
    // A case without an outcome element is what JUnit readers take as passed.
    return "";
}

std::string Suite(const Json& plugin) {
    const std::string path = Text(plugin, "plugin");
    const size_t slash = FolderEnd(path);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    int tests = 0, failures = 0, errors = 0, skipped = 0;
    std::string cases;
    char seconds[32];
    if (plugin.contains("error")) {
        // A library that did not load becomes one test named "load" with one error, so its suite
        // is not empty and the run does not look clean.
        ++tests, ++errors;
        cases = "    <testcase classname=\"" + Xml(file) + "\" name=\"load\" time=\"0\">\n      <error type=\"LOAD\" message=\"" +
                Xml(Text(plugin, "error")) + "\"/>\n    </testcase>\n";
    }
    // An object without "checks", such as that of a library that did not load, gives an empty
    // array and no further cases.
    for (const Json& check : plugin.value("checks", Json::array())) {
        const std::string verdict = Text(check, "verdict");
        ++tests;
        // Each comparison adds 0 or 1, and a check raises at most one of the three counts; the
        // passes are what is left of tests.
        failures += verdict == "FAIL";
        errors += verdict == "CRASH";
        skipped += verdict == "WAIVED";
        snprintf(seconds, sizeof seconds, "%.3f", check.value("seconds", 0.0));
        const std::string out = CaseOutput(check);
        cases += "    <testcase classname=\"" + Xml(file) + "\" name=\"" + Xml(Text(check, "name")) + "\" time=\"" +
                 seconds + "\">\n" + Outcome(check) +
                 (out.empty() ? "" : "      <system-out>" + Xml(out) + "</system-out>\n") + "    </testcase>\n";
    }
    // The loop uses the same buffer for each case's time, so the suite's time may only be written
    // after it.
    snprintf(seconds, sizeof seconds, "%.3f", plugin.value("seconds", 0.0));
    std::string properties;
    for (const char* key : {"seed", "level"})
        if (plugin.contains(key))
            properties += "      <property name=\"" + std::string(key) + "\" value=\"" + plugin[key].dump() + "\"/>\n";
    properties += "      <property name=\"path\" value=\"" + Xml(path) + "\"/>\n";
    properties += "      <property name=\"modhost_version\" value=\"" + Xml(ModhostVersion()) + "\"/>\n";
    properties += "      <property name=\"platform\" value=\"" + Xml(ModhostPlatform()) + "\"/>\n";
    return "  <testsuite name=\"" + Xml(file) + "\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
           std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" +
           std::to_string(skipped) + "\" time=\"" + seconds + "\">\n    <properties>\n" + properties +
           "    </properties>\n" + cases + "  </testsuite>\n";
}

}  // namespace

Json ResultsDocument(const std::vector<Json>& plugins, const Json& totals) {
    Json doc;
    // A single plug-in's object becomes the document itself and the totals are left out. An empty
    // list takes the other branch and gives the totals with an empty "plugins" array.
    if (plugins.size() == 1) {
        doc = WithFailures(plugins.front());
    } else {
        doc = totals;
        doc["plugins"] = Json::array();
        for (const Json& p : plugins) doc["plugins"].push_back(WithFailures(p));
    }
    // Done last, because update replaces keys of the same name: the stamp's values win over those
    // already in the document.
    doc.update(DocumentStamp(kResultsSchemaVersion));
    return doc;
}

std::string JunitXml(const std::vector<Json>& plugins) {
    std::string suites;
    for (const Json& p : plugins) suites += Suite(p);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"modhost validate\">\n" + suites +
           "</testsuites>\n";
}

}  // namespace modhost

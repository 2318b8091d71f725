// render/answer.cpp - the render child's answer, checked field by field against what the options
// say and against the files it wrote, before the parent keeps any of them: a malformed answer (a
// plug-in that forged one, or ended its process early with a made-up one) ends the render with
// status 6 and no file.
#include "render/steps.h"

namespace modhost {
namespace render {

using Json = nlohmann::json;

namespace {

// Throws instead of returning, so code after a failed check never runs and the later lines can use
// a field without testing it again.
[[noreturn]] void Malformed(const std::string& what) {
    Throw(kExitPluginFailed, "the plug-in's process gave a malformed answer (" + what + "); no output written");
}

// The unsigned test comes first so that a count above INT64_MAX passes without going through the
// int64_t cast, which would turn it negative. A float such as 5.0 is no count, even though its
// value is whole.
bool IsCount(const Json& j) { return j.is_number_unsigned() || (j.is_number_integer() && j.get<int64_t>() >= 0); }
bool IsNumber(const Json& j) { return j.is_number(); }
bool IsText(const Json& j) { return j.is_string(); }
bool IsFlag(const Json& j) { return j.is_boolean(); }
bool IsTextOrNull(const Json& j) { return j.is_string() || j.is_null(); }
bool IsValue(const Json& j) { return j.is_number() || j.is_boolean(); }
bool IsNumberOrNull(const Json& j) { return j.is_number() || j.is_null(); }
// Exactly two keys, so an extra one fails too. Clock() depends on this check.
bool IsTime(const Json& j) { return j.is_object() && j.size() == 2 && j.contains("clock") && IsCount(j["clock"]) &&
                                    j.contains("seconds") && j["seconds"].is_number(); }

// `j[key]` exists and is of its kind (`where` names j in the message).
const Json& Need(const Json& j, const char* key, bool (*kind)(const Json&), const std::string& where) {
    // The order of the tests matters: operator[] on a const Json must not be given a missing key,
    // so contains() guards it. A key holding null counts as present, and the kind then decides
    // whether null will do. The reference returned points into j and lives no longer than j does.
    if (!j.is_object() || !j.contains(key) || !kind(j[key])) Malformed(where + std::string(key) + " missing or of the wrong type");
    return j[key];
}
// A missing key is fine, but one that is present must be of its kind; an explicit null is not the
// same as leaving the key out.
void Optional(const Json& j, const char* key, bool (*kind)(const Json&), const std::string& where) {
    if (j.contains(key)) Need(j, key, kind, where);
}
// Checks the items as well as the list, so callers can look up keys in each item straight away. An
// empty list passes.
const Json& NeedArray(const Json& j, const char* key) {
    if (!j.contains(key) || !j[key].is_array()) Malformed(std::string(key) + " missing or not a list");
    for (const auto& item : j[key])
        if (!item.is_object()) Malformed(std::string(key) + " holds something other than objects");
    return j[key];
}
// Checks nothing itself: `at` must already have passed IsTime.
uint64_t Clock(const Json& at) { return at["clock"].get<uint64_t>(); }

// The inputs, settings, defaults and breaches: every field the summary and the warnings read.
void CheckLists(const Json& r, uint64_t length) {
    for (const auto& in : NeedArray(r, "inputs")) {
        Need(in, "pin", IsText, "inputs: "), Need(in, "file", IsText, "inputs: ");
        const std::string type = Need(in, "type", IsText, "inputs: ");
        // What else an input must hold depends on its type, and a type other than these two ends
        // the render.
        if (type == "audio") Need(in, "channel", IsCount, "inputs: "), Need(in, "length", IsTime, "inputs: ");
        else if (type == "midi") Need(in, "messages", IsCount, "inputs: "), Need(in, "others", IsCount, "inputs: ");
        else Malformed("an input of type " + type);
    }
    for (const auto& s : NeedArray(r, "settings")) {
        Need(s, "pin", IsText, "settings: "), Need(s, "text", IsText, "settings: "), Need(s, "at", IsTime, "settings: ");
        const std::string type = Need(s, "type", IsText, "settings: ");
        if (type == "ramp") Need(s, "from", IsNumber, "settings: "), Need(s, "to", IsNumber, "settings: "),
                            Need(s, "end", IsTime, "settings: ");
        if (type == "volts") Need(s, "volts", IsNumber, "settings: ");
        if (type == "list") Need(s, "label", IsText, "settings: ");
        // Whatever is neither volts nor ramp carries a plain value, so a list setting needs both
        // its label and its value.
        if (type != "volts" && type != "ramp") Need(s, "value", IsValue, "settings: ");
        // A setting exactly at the end is allowed: with a length of 48000, clock 48000 passes and
        // 48001 fails. A length of 0 switches the test off.
        if (Clock(s["at"]) > length && length > 0) Malformed("a setting after the end");
    }
    for (const auto& d : NeedArray(r, "defaults")) {
        // The text may be null, but its key must still be there.
        Need(d, "pin", IsText, "defaults: "), Need(d, "type", IsText, "defaults: "), Need(d, "text", IsTextOrNull, "defaults: ");
        Optional(d, "volts", IsNumber, "defaults: "), Optional(d, "value", IsValue, "defaults: ");
        Optional(d, "label", IsText, "defaults: ");
    }
    for (const auto& b : NeedArray(r, "breaches"))
        Need(b, "clock", IsCount, "breaches: "), Need(b, "rule", IsText, "breaches: "), Need(b, "detail", IsText, "breaches: ");
    for (const auto& m : NeedArray(r, "midi_sent")) {
        Need(m, "pin", IsText, "midi_sent: "), Need(m, "sent", IsCount, "midi_sent: ");
        Need(m, "still_sounding", IsCount, "midi_sent: ");
        for (const auto& e : NeedArray(m, "messages"))
            Need(e, "clock", IsCount, "midi_sent: "), Need(e, "word", IsCount, "midi_sent: ");
        for (const auto& n : NeedArray(m, "sounding"))
            Need(n, "channel", IsCount, "midi_sent: "), Need(n, "key", IsCount, "midi_sent: "), Need(n, "clock", IsCount, "midi_sent: ");
    }
}

// Each output: the pin's kind and file in the order of the options, and what its file holds.
void CheckOutputs(const Args& args, const Json& r, const std::vector<std::string>& targets,
                  const std::vector<std::string>& temps) {
    const Json& outputs = NeedArray(r, "outputs");
    // Audio outputs come first, then MIDI: with two audio options and one MIDI option, 0 and 1 are
    // audio and 2 is MIDI. The count is compared before the loop because i indexes the answer,
    // targets and temps alike; both vectors must hold an entry per option in this same order.
    const size_t audio = args.outs.size(), all = audio + args.midi_outs.size();
    if (outputs.size() != all) Malformed(std::to_string(outputs.size()) + " outputs for the " + std::to_string(all) + " options");
    // Both are read without a check because CheckAnswer has already tested them, including that
    // the rate fits 32 bits.
    const uint64_t length = Clock(r["length"]);
    const uint32_t rate = r["rate"];
    for (size_t i = 0; i < all; ++i) {
        const Json& o = outputs[i];
        const std::string where = "output " + std::to_string(i + 1) + ": ";
        Need(o, "pin", IsText, where);
        // The answer must name the target, while the contents are read below from temps[i].
        if (Need(o, "file", IsText, where) != targets[i]) Malformed(where + "another file");
        if (Need(o, "type", IsText, where) != (i < audio ? "audio" : "midi")) Malformed(where + "another kind of pin");
        if (i >= audio) {
            for (const char* key : {"messages", "copied", "unwritable"}) Need(o, key, IsCount, where);
            smf::File file;
            std::string error;
            // Parsing is the whole test here: the parsed file is dropped and the counts above are
            // not compared with it.
            if (!smf::Read(temps[i], &file, &error)) Malformed(where + "its file is no MIDI file: " + error);
            continue;
        }
        if (Need(o, "format", IsText, where) != args.format) Malformed(where + "another format");
        for (const char* key : {"peak", "rms"}) Need(o, key, IsNumber, where);
        // Null is accepted since a level of zero has no finite value in decibels.
        for (const char* key : {"peak_dbfs", "rms_dbfs"}) Need(o, key, IsNumberOrNull, where);
        for (const char* key : {"nonfinite", "clipped"}) Need(o, key, IsCount, where);
        Need(o, "silent", IsFlag, where);
        // Compares clocks only; the seconds beside them just have to be a number.
        if (Clock(Need(o, "length", IsTime, where)) != length) Malformed(where + "a length other than the render's");
        AudioReader written;
        int status = 0;
        std::string error;
        if (!written.Open(temps[i], 0, &status, &error)) Malformed(where + "its file cannot be read: " + error);
        // The file's own frame count and rate must agree with the answer, so a file of 47999
        // samples fails when the answer says 48000.
        if (written.Frames() != length || written.Rate() != rate)
            Malformed(where + "its file holds " + std::to_string(written.Frames()) + " samples at " +
                      std::to_string(written.Rate()) + " Hz, the answer says " + std::to_string(length) + " at " +
                      std::to_string(rate) + " Hz");
    }
}

}  // namespace

// Returns normally only if the whole answer holds up; otherwise it throws through Malformed. The
// top-level fields go first because CheckLists and CheckOutputs use the length, and CheckOutputs
// the rate, without checking them again.
void CheckAnswer(const Args& args, const Json& r, const std::vector<std::string>& targets,
                 const std::vector<std::string>& temps) {
    if (!r.is_object()) Malformed("no report");
    Need(r, "plugin", IsText, ""), Need(r, "module", IsText, ""), Need(r, "took", IsNumber, "");
    Need(r, "breaches_dropped", IsCount, "");
    const Json& rate = Need(r, "rate", IsCount, "");
    // Keeps the rate between 1 and UINT32_MAX, so the narrowing to uint32_t further down loses
    // nothing. An args.rate of 0 asks for no particular rate, and the answer's own is then
    // accepted.
    if (rate.get<uint64_t>() == 0 || rate.get<uint64_t>() > UINT32_MAX || (args.rate && rate != args.rate))
        Malformed("a rate other than the render's");
    if (Need(r, "block", IsCount, "") != args.block) Malformed("a block size other than the render's");
    const uint64_t length = Clock(Need(r, "length", IsTime, ""));
    uint64_t wanted = 0;
    // ParseTime needs the rate to turn the option's text into clocks, hence the rate check before
    // it. Without the option, whatever length the answer gives is accepted.
    if (!args.length.empty() && (!ParseTime(args.length, rate.get<uint32_t>(), &wanted) || wanted != length))
        Malformed("a length other than --length");
    if (Clock(Need(r, "slept", IsTime, "")) > length) Malformed("more sleep than the render's length");
    // The key must be present either way: null when no plot was asked for, otherwise exactly the
    // option's text.
    if (!r.contains("plot") || (args.plot.empty() ? !r["plot"].is_null() : r["plot"] != args.plot))
        Malformed("another picture");
    CheckLists(r, length);
    CheckOutputs(args, r, targets, temps);
}

}  // namespace render
}  // namespace modhost

// render/compare.cpp - a render held to its reference, or the reference written from it.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "render/compare.h"

namespace modhost {
namespace render {

using Json = nlohmann::json;

namespace {

// Turns a finished render into a Take and either stores it as a reference folder or compares it
// with the one already there. TakeOf gathers the samples, MIDI, statuses and sleep spans. Compare
// then hands them to WriteReference on a refresh, or loads the stored side with ReadReference and
// lets CompareStreams and CompareEvents collect their findings in one Outcome. That Outcome points
// into both takes, so both must stay alive and unchanged until DrawMismatch has drawn them. The
// writing and reading halves share one layout, in the JSON row order and the raw float files, and
// must change together.
const char kExpectedFile[] = "expected.json";

std::string PinName(int32_t pin, const std::string& name) { return sehost::PinText(pin, name); }

std::string StatusName(int32_t s) {
    return s == ST_STATIC ? "ST_STATIC" : s == ST_ONCE ? "ST_ONCE" : s == ST_STREAMING ? "ST_STREAMING" : "status " + std::to_string(s);
}

// Nine significant digits are enough to tell any two floats apart, and the bits show what decimals
// hide, such as which NaN it is. 1.0f gives "1 (0x3F800000)".
std::string SampleText(float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    char text[48];
    snprintf(text, sizeof text, "%.9g (0x%08X)", double(v), bits);
    return text;
}

// The samples file of an output stream: its pin and its name, with what a file name may not
// hold as '_'.
std::string SamplesFile(const Take::Stream& s) {
    // The pin number in front keeps two outputs apart when their names come out alike after the
    // replacement. Pin 2 named "Out L" gives "2-Out_L.f32".
    std::string name = std::to_string(s.pin) + "-";
    // The loop variable is unsigned because isalnum is undefined for a negative char, which a byte
    // of UTF-8 text could otherwise be.
    for (unsigned char c : s.name) name += isalnum(c) || c == '-' || c == '_' ? char(c) : '_';
    return name + ".f32";
}

std::string Path(const Args& args, const std::string& file) {
    const std::string& dir = args.expect;
    return dir + (dir.empty() || dir.back() == '/' || dir.back() == '\\' ? "" : "/") + file;
}

// ---- the reference as a file -------------------------------------------------------------------

struct Reference {
    // Kept beside the take because the rate and the sleep spans are looked up here later;
    // ReadReference leaves take.sleeps empty.
    Json doc;
    Take take;
};

// Each row is clock, pin, word, the order in which ReadReference takes them back by index.
Json MidiJson(const std::vector<MidiWord>& midi) {
    Json all = Json::array();
    for (const MidiWord& m : midi) all.push_back({m.clock, m.pin, m.word});
    return all;
}

Json StatusJson(const std::vector<StatusMark>& statuses) {
    Json all = Json::array();
    for (const StatusMark& s : statuses) all.push_back({s.clock, s.pin, s.status});
    return all;
}

Json SleepJson(const std::vector<std::pair<uint64_t, uint64_t>>& sleeps) {
    Json all = Json::array();
    for (const auto& s : sleeps) all.push_back({s.first, s.second});
    return all;
}

// A size that is not a multiple of 4 is refused as a cut-off float. An empty file is valid and
// gives no samples.
bool ReadSamples(const std::string& path, std::vector<float>* samples) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() % 4) return false;
    samples->resize(bytes.size() / 4);
    memcpy(samples->data(), bytes.data(), bytes.size());  // little-endian on both platforms
    return true;
}

// The reference in args.expect; false when it has no expected.json. Throws Error for one that
// cannot be read.
bool ReadReference(const Args& args, Reference* ref) {
    std::ifstream file(Path(args, kExpectedFile), std::ios::binary);
    if (!file) return false;
    const auto bad = [&](const std::string& what) { Throw(kExitBadInput, Path(args, kExpectedFile) + ": " + what); };
    try {
        // Bad syntax, a missing key and a value of the wrong type all throw a Json::exception, so
        // the one handler below reports each of them with the path of expected.json.
        ref->doc = Json::parse(file);
        for (const Json& s : ref->doc.at("streams")) {
            Take::Stream stream{s.at("pin").get<int32_t>(), s.at("name").get<std::string>(), {}};
            if (!ReadSamples(Path(args, s.at("file").get<std::string>()), &stream.samples))
                bad("its samples file " + s.at("file").get<std::string>() + " cannot be read");
            ref->take.streams.push_back(std::move(stream));
        }
        for (const Json& m : ref->doc.at("midi")) ref->take.midi.push_back({m.at(0), m.at(1), m.at(2)});
        for (const Json& s : ref->doc.at("statuses")) ref->take.statuses.push_back({s.at(0), s.at(1), s.at(2)});
    } catch (const Json::exception& e) {
        bad(std::string("not a reference of modhost render (") + e.what() + ")");
    }
    return true;
}

// Samples, MIDI and statuses the same (the sleep spans aside).
bool SameOutputs(const Take& a, const Take& b) {
    // The counts are compared first because the loop indexes both lists by a's count. In the same
    // way the sample counts are checked before memcmp, so it never reads past the shorter stream.
    // Samples are compared by their bits here, whatever the tolerance.
    if (a.streams.size() != b.streams.size() || !(a.midi == b.midi) || !(a.statuses == b.statuses)) return false;
    for (size_t i = 0; i < a.streams.size(); ++i)
        if (a.streams[i].pin != b.streams[i].pin ||
            a.streams[i].samples.size() != b.streams[i].samples.size() ||
            memcmp(a.streams[i].samples.data(), b.streams[i].samples.data(), a.streams[i].samples.size() * 4) != 0)
            return false;
    return true;
}

// A reference as text that a diff reads well: an array of plain values on one line, every other
// array's items and every object's keys a line each.
std::string ReferenceText(const Json& j, const std::string& indent = "") {
    // An empty array counts as flat too. A MIDI row such as [5,1,9] is flat, while the list of
    // such rows is not, so a changed message shows up in a diff as one changed line.
    const bool flat = j.is_array() && std::none_of(j.begin(), j.end(), [](const Json& v) { return v.is_structured(); });
    if (!j.is_structured() || flat || j.empty()) return j.dump();
    const std::string inner = indent + "  ";
    std::string text = j.is_array() ? "[" : "{";
    for (auto it = j.begin(); it != j.end(); ++it) {
        text += (it == j.begin() ? "\n" : ",\n") + inner;
        // The key goes through dump() to be quoted and escaped like any other JSON string.
        if (j.is_object()) text += Json(it.key()).dump() + ": ";
        text += ReferenceText(*it, inner);
    }
    return text + "\n" + indent + (j.is_array() ? "]" : "}");
}

Json WriteReference(const Args& args, const Plan& plan, const Take& take) {
    std::error_code ec;
    // The error code is not looked at here: if the folder could not be made, the first write into
    // it fails and throws.
    std::filesystem::create_directories(args.expect, ec);
    std::string error;
    const auto write = [&](const std::string& file, const std::string& bytes) {
        if (!WriteWholeFile(Path(args, file), bytes, &error))
            Throw(kExitOutputFailed, "cannot write the reference " + Path(args, file) + ": " + error);
    };
    // The sleep spans of other block sizes stay where the outputs are the same.
    Json sleeps = Json::object();
    Reference old;
    // This has to run before any file is written, since it compares with the old samples still on
    // disk. If the outputs changed, the spans of every other block size are dropped, as they
    // belong to a render that no longer holds. An old reference that cannot be read throws here,
    // before anything is overwritten.
    if (ReadReference(args, &old) && SameOutputs(old.take, take) && old.doc.contains("sleep")) sleeps = old.doc["sleep"];
    // The key is text because JSON object keys are strings. With spans stored under "64", a
    // refresh at 512 leaves both entries, and a second refresh at 64 replaces only the "64" one.
    sleeps[std::to_string(args.block)] = SleepJson(take.sleeps);
    Json streams = Json::array();
    for (const Take::Stream& s : take.streams) {
        // Written as the floats lie in memory, four bytes each, which is what ReadSamples copies
        // back.
        write(SamplesFile(s), std::string(reinterpret_cast<const char*>(s.samples.data()), s.samples.size() * 4));
        streams.push_back({{"pin", s.pin}, {"name", s.name}, {"file", SamplesFile(s)}, {"samples", s.samples.size()}});
    }
    const Json doc = {{"schema_version", 1},          {"modhost_version", ModhostVersion()},
                      {"module", plan.module},        {"rate", plan.rate},
                      {"length", plan.length},        {"streams", streams},
                      {"midi", MidiJson(take.midi)},  {"statuses", StatusJson(take.statuses)},
                      {"sleep", sleeps}};
    // Written last, so a new expected.json appears only after every samples file it names has been
    // written.
    write(kExpectedFile, ReferenceText(doc) + "\n");
    // "matches" is true by definition, as the reference now is this render; "refreshed" tells this
    // report from that of a comparison.
    return {{"reference", args.expect}, {"refreshed", true}, {"matches", true}, {"streams", take.streams.size()},
            {"midi", take.midi.size()}, {"statuses", take.statuses.size()}, {"sleep_block_sizes", sleeps.size()}};
}

// ---- the comparison ------------------------------------------------------------------------

// The first difference of one stream, or "".
std::string StreamDifference(const Take::Stream& got, const Take::Stream& want, double tolerance, uint64_t* at) {
    const std::string pin = "output " + PinName(got.pin, got.name);
    const size_t n = std::min(got.samples.size(), want.samples.size());
    for (size_t i = 0; i < n; ++i) {
        const float a = got.samples[i], b = want.samples[i];
        // With a tolerance, a == b is tested first because equal infinities subtract to NaN, which
        // would fail the last test, and two NaNs count as the same. A NaN on one side only is a
        // difference. At tolerance 0.001, 0.5 against 0.5005 passes and 0.5 against 0.502 does
        // not. Without a tolerance the bits decide, so 0.0 and -0.0 differ.
        const bool same = tolerance > 0 ? (a == b || (a != a && b != b) || std::abs(double(a) - double(b)) <= tolerance)
                                        : memcmp(&a, &b, sizeof a) == 0;
        if (same) continue;
        *at = i;
        // The index serves as the clock because a stream holds one sample per clock, from clock 0.
        std::string text = pin + ": sample at clock " + std::to_string(i) + " is " + SampleText(a) +
                           ", the reference has " + SampleText(b);
        if (tolerance > 0) {
            char more[64];
            snprintf(more, sizeof more, " (more than %g apart)", tolerance);
            text += more;
        }
        return text;
    }
    // Reached only when the common part agrees. With 100 samples against 96, the difference is
    // placed at clock 96, the first that only one side has.
    if (got.samples.size() != want.samples.size()) {
        *at = n;
        return pin + ": " + std::to_string(got.samples.size()) + " samples, the reference has " +
               std::to_string(want.samples.size());
    }
    return "";
}

std::string MidiText(const MidiWord& m, const std::vector<const sehost::PinDescription*>& pins) {
    // Stays empty for a pin without a description, so the message is still reported by its pin
    // number.
    std::string name;
    for (const auto* d : pins)
        if (d->pin_index == m.pin) name = d->name;
    char word[16];
    snprintf(word, sizeof word, "0x%06X", m.word);
    return PinName(m.pin, name) + " at clock " + std::to_string(m.clock) + ": " + word;
}

// The first difference of two lists, as "what N: got, the reference has want", or "".
template <class T, class Text>
std::string ListDifference(const char* what, const std::vector<T>& got, const std::vector<T>& want, Text text) {
    // Items are compared by position, not matched up, so one message missing early shows as a
    // difference at its place and the rest is not examined. Numbers in the text count from 1: with
    // three items against two equal ones, the third "is not in the reference".
    const size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i)
        if (!(got[i] == want[i]))
            return std::string(what) + " " + std::to_string(i + 1) + ": " + text(got[i]) + ", the reference has " + text(want[i]);
    if (got.size() > n) return std::string(what) + " " + std::to_string(n + 1) + " (" + text(got[n]) + ") is not in the reference";
    if (want.size() > n) return std::string(what) + " " + std::to_string(n + 1) + " of the reference (" + text(want[n]) + ") never came";
    return "";
}

// What the comparisons found. An empty list of differences is what counts as a match, so each
// finding must add a text here, even when it also sets another field.
struct Outcome {
    std::vector<std::string> differences;
    bool midi_differs = false;
    // The pointers lead into the streams of the two takes, which this does not own.
    std::vector<std::pair<const Take::Stream*, const Take::Stream*>> streams;  // got, reference: to draw
    uint64_t first_clock = UINT64_MAX;
};

void CompareStreams(const Args& args, const Take& take, const Take& want, Outcome* out) {
    for (const Take::Stream& w : want.streams) {
        // Pin and name must both agree for the samples to be compared.
        const auto got = std::find_if(take.streams.begin(), take.streams.end(),
                                      [&](const Take::Stream& s) { return s.pin == w.pin && s.name == w.name; });
        if (got == take.streams.end()) {
            out->differences.push_back("the reference's output " + PinName(w.pin, w.name) + " is no output of the module");
            continue;
        }
        uint64_t at = 0;
        const std::string d = StreamDifference(*got, w, args.tolerance, &at);
        if (d.empty()) continue;
        out->differences.push_back(d);
        out->streams.emplace_back(&*got, &w);
        out->first_clock = std::min(out->first_clock, at);
    }
    // Looks for outputs the reference lacks, by pin alone. An output that kept its pin but changed
    // its name was already reported by the loop above and is not reported twice.
    for (const Take::Stream& s : take.streams)
        if (std::none_of(want.streams.begin(), want.streams.end(), [&](const Take::Stream& w) { return w.pin == s.pin; }))
            out->differences.push_back("output " + PinName(s.pin, s.name) + " is not in the reference");
}

void CompareEvents(const Args& args, const Plan& plan, const Take& take, const Reference& ref, Outcome* out) {
    std::vector<const sehost::PinDescription*> pins;
    for (const auto& d : plan.probe->Descriptions()) pins.push_back(&d);
    const auto midi = ListDifference("MIDI message", take.midi, ref.take.midi, [&](const MidiWord& m) { return MidiText(m, pins); });
    const auto status = ListDifference("status", take.statuses, ref.take.statuses, [&](const StatusMark& s) {
        std::string name;
        for (const auto* d : pins)
            if (d->pin_index == s.pin) name = d->name;
        return StatusName(s.status) + " for " + PinName(s.pin, name) + " at clock " + std::to_string(s.clock);
    });
    // Makes DrawMismatch add the MIDI rows, which it otherwise leaves out.
    out->midi_differs = !midi.empty();
    for (const std::string& d : {midi, status})
        if (!d.empty()) out->differences.push_back(d);
    const std::string block = std::to_string(args.block);
    // A reference without spans for this block size is no mismatch: the sleep is just not
    // compared, and Compare reports that as "sleep_compared". The contains() tests must come
    // first, because operator[] on a const Json needs the key to exist.
    if (!ref.doc.contains("sleep") || !ref.doc["sleep"].contains(block)) return;
    std::vector<std::pair<uint64_t, uint64_t>> want;
    for (const Json& s : ref.doc["sleep"][block]) want.emplace_back(s.at(0), s.at(1));
    const auto sleep = ListDifference("sleep span", take.sleeps, want, [](const std::pair<uint64_t, uint64_t>& s) {
        return "clocks " + std::to_string(s.first) + " to " + std::to_string(s.second);
    });
    if (!sleep.empty()) out->differences.push_back(sleep + " (block size " + block + ")");
}

// Both sides, a row each, on one time axis: every stream that differs (every stream, when none
// does) with its statuses, every MIDI output when the MIDI differs; the sleep of this render.
void DrawMismatch(const Args& args, const Plan& plan, const Take& take, const Take& want, const Outcome& out,
                  const std::string& path) {
    // A copy, because the list may be filled in below while the outcome stays as it was found.
    auto pairs = out.streams;
    // Empty when only the rate, MIDI, statuses, sleep or the set of outputs differ. The pairs are
    // then made by pin alone, so a renamed output is still drawn against its old self.
    if (pairs.empty())
        for (const Take::Stream& w : want.streams)
            for (const Take::Stream& g : take.streams)
                if (g.pin == w.pin) pairs.emplace_back(&g, &w);
    uint64_t length = plan.length;
    // Only the reference can be longer than the plan, since TakeOf cuts this render's samples to
    // plan.length.
    for (const auto& [got, ref] : pairs) length = std::max<uint64_t>(length, ref->samples.size());
    Plot plot(std::max<uint64_t>(length, 1), plan.rate);
    const auto stream_row = [&](const Take::Stream& s, const Take& side, const char* which) {
        const int row = plot.AddStream(s.name + which, true);
        plot.AddSamples(row, 0, s.samples.data(), uint32_t(s.samples.size()));
        for (const StatusMark& m : side.statuses)
            if (m.pin == s.pin) plot.AddStatus(row, m.clock, m.status);
    };
    for (const auto& [got, ref] : pairs) {
        stream_row(*ref, want, " (reference)");
        stream_row(*got, take, " (this render)");
    }
    if (out.midi_differs)
        for (const auto& d : plan.probe->Descriptions()) {
            // Only MIDI outputs with a real pin index get rows, two for each: the reference, then
            // this render.
            if (d.pin_index < 0 || d.direction != DR_OUT || d.datatype != DT_MIDI) continue;
            for (const auto* side : {&want, &take}) {
                const int row = plot.AddMidi(d.name + (side == &want ? " (reference)" : " (this render)"), true);
                for (const MidiWord& m : side->midi)
                    if (m.pin == d.pin_index) plot.AddMidiEvent(row, m.clock, m.word);
            }
        }
    for (const auto& s : take.sleeps) plot.AddSleep(s.first, s.second);
    // front() needs at least one difference, which Compare makes sure of before it calls this.
    const std::string svg = plot.Svg(plan.module + " against " + args.expect + ": " + out.differences.front());
    std::string error;
    if (!WriteWholeFile(path, svg, &error)) Throw(kExitOutputFailed, "cannot write " + path + ": " + error);
}

// Without a path given, the picture is named after the last folder of the reference and lands in
// the working folder. "refs/gain/" loses its closing slash first, or the name after it would be
// empty, and gives "gain-mismatch.svg".
std::string MismatchPlotPath(const Args& args) {
    if (!args.expect_plot.empty()) return args.expect_plot;
    std::string dir = args.expect;
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    const size_t end = FolderEnd(dir);
    return (end == std::string::npos ? dir : dir.substr(end + 1)) + "-mismatch.svg";
}

}  // namespace

Take TakeOf(const Plan& plan, const Run& run) {
    Take take;
    const sehost::Instance& instance = *run.instance;
    for (const auto& d : instance.Descriptions()) {
        if (d.pin_index < 0 || d.direction != DR_OUT || d.datatype != DT_FSAMPLE) continue;
        std::vector<float> samples = instance.Output(d.pin_index);
        // Cuts what lies past the planned length but never pads: an output that came out shorter
        // stays shorter, and the comparison reports its count.
        samples.resize(std::min<size_t>(samples.size(), plan.length));
        take.streams.push_back({d.pin_index, d.name, std::move(samples)});
    }
    for (const auto& m : instance.MidiOut()) take.midi.push_back({m.clock, m.pin, uint32_t(m.message)});
    std::set<std::tuple<int32_t, uint32_t, int32_t>> seen;  // a status sent again at its clock is one
    // emplace says whether the entry is new, so the first arrival is kept and the order of arrival
    // with it. The same status three times at clock 100 is stored once; at clock 101 it is stored
    // again.
    for (const auto& n : instance.StatusOut())
        if (seen.emplace(n.pin, n.clock, n.status).second) take.statuses.push_back({n.clock, n.pin, n.status});
    take.sleeps = run.sleeps;
    return take;
}

Json Compare(const Args& args, const Plan& plan, const Take& take) {
    if (args.refresh) return WriteReference(args, plan, take);
    Reference ref;
    if (!ReadReference(args, &ref))
        Throw(kExitNoFile, "no reference in " + args.expect + " (no " + kExpectedFile +
                               "): --refresh-expected writes it from this render");
    Outcome out;
    // A reference without a rate reads as 0 and so is reported as a mismatch.
    const uint32_t rate = ref.doc.value("rate", 0u);
    // A different rate does not stop the comparison. It is added first, so it also becomes the
    // title of the mismatch picture.
    if (rate != plan.rate)
        out.differences.push_back("rendered at " + std::to_string(plan.rate) + " Hz, the reference at " +
                                  std::to_string(rate) + " Hz");
    CompareStreams(args, take, ref.take, &out);
    CompareEvents(args, plan, take, ref, &out);
    // The counts of streams, MIDI messages and statuses are those of the reference, not of this
    // render.
    Json result = {{"reference", args.expect}, {"refreshed", false}, {"matches", out.differences.empty()},
                   {"differences", out.differences}, {"tolerance", args.tolerance}, {"block", args.block},
                   {"streams", ref.take.streams.size()}, {"midi", ref.take.midi.size()},
                   {"statuses", ref.take.statuses.size()},
                   {"sleep_compared", ref.doc.contains("sleep") && ref.doc["sleep"].contains(std::to_string(args.block))},
                   {"plot", nullptr}};
    // Drawn only for a mismatch; otherwise "plot" stays null and no file is written.
    if (!out.differences.empty()) {
        const std::string path = MismatchPlotPath(args);
        DrawMismatch(args, plan, take, ref.take, out, path);
        result["plot"] = path;
    }
    return result;
}

}  // namespace render
}  // namespace modhost

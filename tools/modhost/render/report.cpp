// render/report.cpp - the report of a render: what it did as one JSON object (--json), and the
// summary and warnings a person reads, made from that object alone.
#include <math.h>
#include <stdio.h>

#include <set>

#include "render/steps.h"

namespace modhost {
namespace render {

using Json = nlohmann::json;

namespace {

// Turns a finished render into one JSON object and prints that object for a person. Result gathers
// the plan's inputs and settings and the run's outputs, breaches and MIDI, with small helpers
// shaping each entry. PrintWarnings writes to stderr, PrintSummary and PrintComparison to stdout,
// and they see nothing but the JSON, which may have come from another process. The keys and type
// words are therefore a contract between the two halves: change one where it is written and the
// printing code must change with it.
const char* TypeName(const sehost::PinDescription& d) {
    // DefaultText and the loops of PrintSummary choose their wording by these words, so they are
    // more than labels.
    switch (d.datatype) {
        case DT_FSAMPLE: return "audio";
        case DT_MIDI: return "midi";
        case DT_ENUM: return "list";
        case DT_FLOAT: return "float";
        case DT_INT: return "integer";
        case DT_BOOL: return "boolean";
        default: return "other";
    }
}

// Both forms of one moment: clock 72000 at 48000 Hz gives 1.5 seconds. The rate must not be 0.
Json At(uint64_t clock, uint32_t rate) { return {{"clock", clock}, {"seconds", double(clock) / rate}}; }

// Level 0 has no finite logarithm and JSON has no infinity, so it becomes null; 0.5 gives about
// -6.02.
Json Decibels(double level) { return level > 0 ? Json(20 * log10(level)) : Json(nullptr); }

// A float pin's value as a number, an integer pin's and a boolean pin's as what the variable holds.
Json ValueJson(const sehost::PinDescription& d, double v) {
    // The cast makes the JSON number an integer, so it prints as 7 and not 7.0.
    if (d.datatype == DT_INT) return int32_t(v);
    if (d.datatype == DT_BOOL) return v != 0;
    return v;
}

// The input pins that no option connects or sets, with the defaults they keep.
Json Defaults(const Plan& plan) {
    // Pins are matched by address, not by name, so two pins of the same name stay apart. This
    // works only while the plan's pin pointers point into the probe's own descriptions, and the
    // loop below must take each one by reference: a copy would have another address and never
    // match.
    std::set<const sehost::PinDescription*> used;
    for (const auto& in : plan.audio_in) used.insert(in.pin);
    for (const auto& in : plan.midi_in) used.insert(in.pin);
    for (const auto& s : plan.settings) used.insert(s.pin);
    Json all = Json::array();
    for (const auto& d : plan.probe->Descriptions()) {
        if (d.pin_index < 0 || d.direction != DR_IN || used.count(&d)) continue;
        Json j = {{"pin", d.name}, {"type", TypeName(d)}, {"text", d.default_value ? Json(*d.default_value) : Json(nullptr)}};
        // The text above is the default as the plug-in declares it, null if it declares none; the
        // number is what that text is read as, and goes under "volts" or "value" by the pin's
        // type.
        const double number = sehost::DefaultNumber(d.default_value);
        if (d.datatype == DT_FSAMPLE) j["volts"] = number;
        if (d.datatype == DT_ENUM) j["value"] = int16_t(number);
        if (IsValuePin(d)) j["value"] = ValueJson(d, number);
        // The first list item with the default's value gives the label, and later duplicates are
        // ignored. If no item has that value, there is no "label" key, and DefaultText prints only
        // the number in its parentheses.
        for (const auto& item : d.list)
            if (d.datatype == DT_ENUM && item.value == int16_t(number) && !j.contains("label")) j["label"] = item.label;
        all.push_back(j);
    }
    return all;
}

Json SettingJson(const Setting& s, uint32_t rate) {
    Json j = {{"pin", s.pin->name}, {"text", s.text}, {"at", At(s.clock, rate)}};
    // For a ramp, s.value is the level it ends on and s.from the one it starts at; "at" and "end"
    // are the two moments. The other kinds take effect at one clock and have no "end".
    switch (s.kind) {
        case Setting::Volts: j["type"] = "volts", j["volts"] = s.value; break;
        case Setting::Ramp:
            j["type"] = "ramp", j["from"] = s.from, j["to"] = s.value, j["end"] = At(s.end, rate);
            break;
        case Setting::List: j["type"] = "list", j["label"] = s.text, j["value"] = int16_t(s.value); break;
        case Setting::Value: j["type"] = TypeName(*s.pin), j["value"] = ValueJson(*s.pin, s.value); break;
    }
    return j;
}

// Every MIDI output pin of the module, file or not: how many messages it sent, the first of
// them with their sample clocks (at most kListedMessages over all pins, so that the answer
// fits the child's report channel), and the notes still sounding at the end (their count, the
// first kListedNotes of them).
constexpr size_t kListedMessages = 20000, kListedNotes = 1000;
Json MidiSent(const sehost::Instance& in) {
    Json pins = Json::array();
    // Shared by all pins, so it must stay outside the loop: if the first pin lists 19990 messages,
    // the second can list only 10.
    size_t listed = 0;
    for (const sehost::PinDescription& d : in.Descriptions()) {
        if (d.pin_index < 0 || d.datatype != DT_MIDI || d.direction != DR_OUT) continue;
        Json messages = Json::array(), sounding = Json::array();
        std::vector<sehost::MidiMessage> sent;
        for (const sehost::MidiMessage& m : in.MidiOut()) {
            if (m.pin != d.pin_index) continue;
            // Kept even when the list is full, because the "sent" count and the search for
            // sounding notes need every message of the pin; a note-off past the limit still ends
            // its note.
            sent.push_back(m);
            // The increment is never 0 here, so it only counts the message that is about to be
            // listed.
            if (listed < kListedMessages && ++listed)
                messages.push_back({{"clock", m.clock}, {"word", uint32_t(m.message)}});
        }
        // Only the list is cut at kListedNotes; "still_sounding" below gives the full number.
        // Channels are written counting from 1.
        const std::vector<SoundingNote> left = SoundingNotes(sent);
        for (size_t i = 0; i < left.size() && i < kListedNotes; ++i)
            sounding.push_back({{"channel", left[i].channel + 1}, {"key", left[i].key}, {"clock", left[i].clock}});
        pins.push_back({{"pin", d.name}, {"sent", sent.size()}, {"messages", messages},
                        {"still_sounding", left.size()}, {"sounding", sounding}});
    }
    return pins;
}

}  // namespace

// Call it after the outputs are written and while the run still holds its instance: the lengths
// and levels come from the writers, the breaches and sent MIDI from the instance.
Json Result(const Args& args, const Plan& plan, const Run& run) {
    const uint32_t rate = plan.rate;
    Json inputs = Json::array(), settings = Json::array(), outputs = Json::array(), breaches = Json::array();
    for (const auto& in : plan.audio_in)
        inputs.push_back({{"pin", in.pin->name}, {"type", "audio"}, {"file", in.path}, {"channel", in.channel},
                          {"length", At(in.reader->Frames(), rate)}});
    for (const auto& in : plan.midi_in)
        inputs.push_back({{"pin", in.pin->name}, {"type", "midi"}, {"file", in.path}, {"messages", in.messages},
                          {"others", in.others}});
    for (const auto& s : plan.settings) settings.push_back(SettingJson(s, rate));
    for (const auto& out : run.audio_out) {
        // "silent" asks for no NaN or infinite samples as well as a peak of 0, since those samples
        // are left out of the levels: a file of nothing but NaN would have peak 0 and yet is not
        // silence.
        const AudioWriter& w = out->writer;
        outputs.push_back({{"pin", out->pin->name}, {"type", "audio"}, {"file", out->file.Target()},
                           {"format", args.format}, {"length", At(w.Frames(), rate)}, {"peak", w.Peak()},
                           {"peak_dbfs", Decibels(w.Peak())}, {"rms", w.Rms()}, {"rms_dbfs", Decibels(w.Rms())},
                           {"nonfinite", w.NonFinite()}, {"clipped", w.Clipped()},
                           {"silent", w.Peak() == 0 && w.NonFinite() == 0}});
    }
    for (const auto& out : run.midi_out)
        outputs.push_back({{"pin", out->pin->name}, {"type", "midi"}, {"file", out->file.Target()},
                           {"messages", out->messages}, {"copied", out->copied}, {"unwritable", out->unwritable}});
    for (const auto& b : run.instance->Breaches())
        breaches.push_back({{"clock", b.clock}, {"rule", b.rule}, {"detail", b.detail}});
    const Json midi = MidiSent(*run.instance);
    // "plot" is null when nothing was plotted, which is how PrintSummary knows to leave out its
    // line.
    return {{"plugin", args.plugin}, {"module", plan.module}, {"rate", rate}, {"block", args.block},
            {"length", At(plan.length, rate)}, {"took", run.took}, {"inputs", inputs}, {"settings", settings},
            {"defaults", Defaults(plan)}, {"outputs", outputs},
            {"plot", run.plotting ? Json(args.plot) : Json(nullptr)}, {"slept", At(run.slept, rate)},
            {"breaches", breaches}, {"breaches_dropped", run.instance->BreachesDropped()}, {"midi_sent", midi}};
}

namespace {

// Every text of the report reaches the terminal through Printable: names, labels and files may
// come from the plug-in or hold anything a file name holds.
std::string Text(const Json& j, const char* key) { return Printable(j.value(key, std::string())); }
std::string Name(const Json& j) { return Printable(QuoteName(j.value("pin", std::string()))); }
std::string SecondsOf(const Json& at) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", at.value("seconds", 0.0));
    return text;
}
// Up to ten significant digits without trailing zeros: 5.0 prints as 5, 0.1 as 0.1.
std::string Number(double v) {
    char text[32];
    snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// A pin's default as a person reads it: "0 V", "Exponential (0)", "7".
std::string DefaultText(const Json& d) {
    // The audio and MIDI cases come first because their entries are described without a "value",
    // which the last two returns read.
    const std::string type = Text(d, "type");
    if (type == "midi") return "no MIDI file";
    if (type == "audio") return Number(d.value("volts", 0.0)) + " V";
    if (type == "list") return Text(d, "label") + " (" + d["value"].dump() + ")";
    return d["value"].dump();
}


void PrintSetting(const Json& s) {
    const std::string type = Text(s, "type"), at = SecondsOf(s["at"]);
    // The text as given on the command line serves every kind but the ramp, whose line is built
    // anew from its two levels and two times.
    std::string value = Text(s, "text");
    if (type == "volts") value += " V at " + at;
    else if (type == "ramp")
        value = Number(s["from"]) + " V .. " + Number(s["to"]) + " V, a ramp from " + at + " to " + SecondsOf(s["end"]);
    else value += " at " + at;
    printf("  set      %-16s  = %s\n", Name(s).c_str(), value.c_str());
}

// A silent output, and what may have silenced it: the inputs that kept their defaults.
void PrintSilence(const Json& r, const Json& out) {
    // An empty list means that no input was left alone, so the cause has to be sought elsewhere,
    // and the line says so.
    const Json& defaults = r["defaults"];
    printf("  silent   %-16s every sample is 0; %s\n", Name(out).c_str(),
           defaults.empty() ? "every input is connected or set" : "inputs left at their defaults:");
    for (const auto& d : defaults) printf("             %-16s = %s\n", Name(d).c_str(), DefaultText(d).c_str());
}

std::string Level(const Json& out, const char* key) {
    char text[400];  // the largest float in full
    // Worked out again from the linear level, as the dBFS key may be null: 0.5 gives "0.5000 (-6.0
    // dBFS)".
    const double v = out.value(key, 0.0);
    if (v > 0) snprintf(text, sizeof text, "%.4f (%.1f dBFS)", v, 20 * log10(v));
    else snprintf(text, sizeof text, "0 (-inf dBFS)");
    return text;
}

}  // namespace

void PrintWarnings(const Json& r) {
    // The breaches are rebuilt from the JSON so that the host's own FormatBreaches can word them.
    std::vector<sehost::Breach> breaches;
    for (const auto& b : r["breaches"]) breaches.push_back({b["clock"], b["rule"], b["detail"]});
    const std::string lines = sehost::FormatBreaches(breaches);
    // One warning per line of the text, each with its own prefix. A last line without a newline
    // leaves end at npos, and the break is then needed: end + 1 would wrap to 0 and start the text
    // over.
    for (size_t from = 0, end; from < lines.size(); from = end + 1) {
        end = lines.find('\n', from);
        fprintf(stderr, "modhost: warning: %s\n", Printable(lines.substr(from, end - from)).c_str());
        if (end == std::string::npos) break;
    }
    if (r["breaches_dropped"] > 0)
        fprintf(stderr, "modhost: warning: %llu more breaches not listed\n", r["breaches_dropped"].get<unsigned long long>());
    // MIDI outputs lack this key, and the default of 0 passes over them; in the same way the last
    // loop passes over audio outputs, which have no "unwritable".
    for (const auto& o : r["outputs"])
        if (o.value("nonfinite", 0ull))
            fprintf(stderr, "modhost: warning: %s: %llu samples are NaN or infinite (left out of its levels)\n",
                    Text(o, "file").c_str(), o["nonfinite"].get<unsigned long long>());
    for (const auto& o : r["outputs"])
        if (o.value("clipped", 0ull))
            fprintf(stderr, "modhost: warning: %s: %llu samples clipped to full scale (%s)\n", Text(o, "file").c_str(),
                    o["clipped"].get<unsigned long long>(), Text(o, "format").c_str());
    for (const auto& o : r["outputs"])
        if (o.value("unwritable", 0u))
            fprintf(stderr, "modhost: warning: %s: %u words sent that are no MIDI message (low byte below 0x80) left out\n",
                    Text(o, "file").c_str(), o["unwritable"].get<unsigned>());
}

void PrintSummary(const Json& r) {
    // Speed is audio time over working time: 10 s rendered in 0.5 s is 20x. A time of 0 prints 0x
    // instead of dividing by it.
    const double took = r.value("took", 0.0), seconds = r["length"].value("seconds", 0.0);
    printf("render: %s, %s at %u Hz (%llu samples, blocks of %u) in %.3f s (%.0fx real time)\n", Text(r, "module").c_str(),
           SecondsOf(r["length"]).c_str(), r["rate"].get<unsigned>(), r["length"]["clock"].get<unsigned long long>(),
           r["block"].get<unsigned>(), took, took > 0 ? seconds / took : 0.0);
    // The inputs are gone through twice, as are the outputs below, so that the lines come grouped
    // by kind: audio inputs, settings, MIDI inputs, audio outputs, MIDI outputs.
    for (const auto& in : r["inputs"])
        if (Text(in, "type") == "audio")
            printf("  in       %-16s <- %s: %s\n", Name(in).c_str(), Text(in, "file").c_str(), SecondsOf(in["length"]).c_str());
    for (const auto& s : r["settings"]) PrintSetting(s);
    for (const auto& in : r["inputs"])
        if (Text(in, "type") == "midi")
            printf("  midi-in  %-16s <- %s: %u messages sent, %u meta and sysex events\n", Name(in).c_str(),
                   Text(in, "file").c_str(), in["messages"].get<unsigned>(), in["others"].get<unsigned>());
    for (const auto& out : r["outputs"]) {
        if (Text(out, "type") != "audio") continue;
        printf("  out      %-16s -> %s: %s, peak %s, RMS %s\n", Name(out).c_str(), Text(out, "file").c_str(),
               SecondsOf(out["length"]).c_str(), Level(out, "peak").c_str(), Level(out, "rms").c_str());
        if (out.value("silent", false)) PrintSilence(r, out);
    }
    if (Verbose() && !r["defaults"].empty()) {
        printf("  inputs left at their defaults:\n");
        for (const auto& d : r["defaults"]) printf("             %-16s = %s\n", Name(d).c_str(), DefaultText(d).c_str());
    }
    for (const auto& out : r["outputs"])
        if (Text(out, "type") == "midi")
            printf("  midi-out %-16s -> %s: %u messages, %u meta and sysex events copied\n", Name(out).c_str(),
                   Text(out, "file").c_str(), out["messages"].get<unsigned>(), out["copied"].get<unsigned>());
    // Goes by the module's pins and not by files, so messages show up here even when no option
    // wrote them anywhere.
    for (const auto& m : r["midi_sent"])
        printf("  midi     %-16s    %llu messages sent, %llu notes still sounding at the end\n", Name(m).c_str(),
               m["sent"].get<unsigned long long>(), m["still_sounding"].get<unsigned long long>());
    if (r["plot"].is_string()) printf("  plot -> %s\n", Text(r, "plot").c_str());
    printf("  the module slept %s of %s\n", SecondsOf(r["slept"]).c_str(), SecondsOf(r["length"]).c_str());
}

namespace {
std::string Streams(const Json& c) {
    const size_t n = c["streams"].get<size_t>();
    return std::to_string(n) + (n == 1 ? " output stream" : " output streams");
}
}  // namespace

// Three outcomes: a reference written, a match, a mismatch. The first two are good news and stay
// unprinted under Quiet(); a mismatch is printed regardless.
void PrintComparison(const Json& c) {
    const std::string dir = Text(c, "reference");
    if (c.value("refreshed", false)) {
        if (!Quiet())
            printf("compare: wrote the reference %s (%s, %zu MIDI messages, %zu statuses)\n", dir.c_str(),
                   Streams(c).c_str(), c["midi"].get<size_t>(), c["statuses"].get<size_t>());
        return;
    }
    // A missing "matches" counts as a mismatch, just as it does for the exit status in Render.
    if (c.value("matches", false)) {
        if (!Quiet())
            printf("compare: as the reference %s (%s %s, %zu MIDI messages, %zu statuses%s)\n", dir.c_str(),
                   Streams(c).c_str(), c.value("tolerance", 0.0) > 0 ? "within the tolerance" : "bit for bit",
                   c["midi"].get<size_t>(), c["statuses"].get<size_t>(),
                   c.value("sleep_compared", false) ? ", the sleep spans" : "; no sleep spans at this block size");
        return;
    }
    printf("compare: FAIL, not as the reference %s\n", dir.c_str());
    for (const auto& d : c["differences"]) printf("  first difference: %s\n", Printable(d.get<std::string>()).c_str());
    // Null when no picture of the two was drawn; the key itself has to be present, as a const
    // object cannot add it on reading.
    if (c["plot"].is_string()) printf("  both drawn in %s\n", Text(c, "plot").c_str());
}

}  // namespace render
}  // namespace modhost

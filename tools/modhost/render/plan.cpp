// render/plan.cpp - the plan of a render: the options checked against the plug-in's pins, the
// --set values parsed and timed, the input files opened, the length found and the outputs named.
#include <float.h>
#include <math.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "render/steps.h"

namespace modhost {
namespace render {

namespace {

// What a pin is, in the words of the errors.
std::string KindOf(const sehost::PinDescription& d) {
    // Each answer brings its own article, so it fits after "is" in a message. Any direction but
    // DR_OUT reads as input.
    const std::string dir = d.direction == DR_OUT ? "output" : "input";
    switch (d.datatype) {
        case DT_FSAMPLE: return "an audio " + dir;
        case DT_MIDI: return "a MIDI " + dir;
        case DT_ENUM: return "a list " + dir;
        case DT_BOOL: return "a boolean " + dir;
        case DT_FLOAT: return "a float " + dir;
        case DT_INT: return "an integer " + dir;
        default: return "a pin of datatype " + std::to_string(d.datatype);
    }
}

// "PIN=REST": the pin is the longest pin name followed by '=', so names with spaces, dots or
// even '=' need nothing but the shell's quoting; a name may also be written as info shows it
// (QuoteName: "Main Vol." with its double quotes).
const sehost::PinDescription& SplitPin(const sehost::Instance& probe, const std::string& option,
                                       const std::string& arg, std::string* rest) {
    // Every pin is tried in both spellings and the longest match wins: with pins "A" and "A=B",
    // the argument "A=B=x" goes to "A=B" and leaves "x". The result refers into the probe's own
    // descriptions, so it must not be used after the probe is gone.
    const sehost::PinDescription* best = nullptr;
    size_t best_length = 0;
    for (const auto& d : probe.Descriptions()) {
        // Pins with a negative index can't be named in an option, and the list in the error below
        // leaves them out too.
        if (d.pin_index < 0) continue;
        for (const std::string& name : {d.name, QuoteName(d.name)}) {
            const size_t n = name.size();
            // The size test comes first, so that arg[n] is inside the text. Of two names of equal
            // length the first stays; the test of best is what lets an empty name match at all.
            if (arg.size() > n && arg.compare(0, n, name) == 0 && arg[n] == '=' && (!best || n > best_length)) {
                best = &d;
                best_length = n;
            }
        }
    }
    if (best) {
        *rest = arg.substr(best_length + 1);
        return *best;
    }
    // Nothing matched: either there is no '=' at all, or the name is unknown. The second message
    // quotes the text up to the first '=', as there is no pin name to measure by.
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) Throw(kExitUsage, option + " wants PIN=..., not " + Quote(arg));
    std::string names;
    for (const auto& d : probe.Descriptions())
        if (d.pin_index >= 0) names += (names.empty() ? "" : ", ") + QuoteName(d.name);
    // Throw must not return here, since the function has no pin to give back.
    Throw(kExitUsage, option + " " + Quote(arg) + ": no pin named " + Quote(arg.substr(0, eq)) + " (pins: " + names + ")");
}

// The last argument ends the sentence of the error, as in "--in: pin X is a MIDI input, not an
// audio input", so it needs its article.
void WantKind(const std::string& option, const sehost::PinDescription& d, int datatype, int direction,
              const char* wanted) {
    if (d.datatype != datatype || d.direction != direction)
        Throw(kExitUsage, option + ": pin " + QuoteName(d.name) + " is " + KindOf(d) + ", not " + wanted);
}

bool IsFile(const std::string& path) {
    struct stat st;
    // Whatever exists and isn't a directory counts, devices and pipes included; a path that stat
    // fails on does not.
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

// For messages only, as it rounds to a millisecond: clock 72000 at 48000 Hz reads "1.500 s".
std::string Seconds(uint64_t clock, uint32_t rate) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", double(clock) / rate);
    return text;
}

// The probe instance is made only to have its pins read: the later steps look names up in its
// descriptions and keep pointers to them, so the plan has to hold on to it. A library that doesn't
// load keeps the status LoadPlugin set, while an instance that can't be made ends with
// kExitPluginFailed.
void LoadModule(const Args& args, Plan* plan) {
    int status = kExitOk;
    plan->library = LoadPlugin(args.plugin, &status);
    if (!plan->library) throw Error{status, ""};  // LoadPlugin said why
    std::string message;
    plan->probe = sehost::Instance::Create(*plan->library, {}, &message);
    if (!plan->probe) Throw(kExitPluginFailed, args.plugin + ": " + message);
    plan->module = sehost::ReadModuleInfo(*plan->library).name;
}

// These are the three types PinValue parses. Lists go through FindListItem and audio pins through
// Volts, so neither belongs here.
bool IsValuePin(const sehost::PinDescription& d) {
    return d.datatype == DT_FLOAT || d.datatype == DT_INT || d.datatype == DT_BOOL;
}

// "A..B" as two numbers; false when the text has no "..".
bool SplitSpan(const std::string& text, std::string* a, std::string* b) {
    // The first ".." divides the text, so "1...5" gives "1" and ".5". On false both outputs are
    // left as they were.
    const size_t dots = text.find("..");
    if (dots == std::string::npos) return false;
    *a = text.substr(0, dots);
    *b = text.substr(dots + 2);
    return true;
}

// VALUE[@SECONDS] or FROM..TO@START..END, the text after "PIN=".
void ParseSetting(const std::string& rest, RawSetting* s) {
    // The caller must have set arg and pin. Only the shape of the text is settled here: values and
    // times stay text, because the sample rate isn't known until OpenInputs has run, and
    // TimeSetting converts them afterwards.
    const std::string& arg = s->arg;
    // The last '@' starts the time, so a value may hold one itself as long as a time follows.
    // "0..5@1..2" gives the value "0..5" and the time "1..2"; without '@' the whole text is the
    // value.
    const size_t at = rest.rfind('@');
    const std::string value = rest.substr(0, at), time = at == std::string::npos ? "" : rest.substr(at + 1);
    std::string start, end, from, to;
    const bool span = SplitSpan(time, &start, &end), dots = SplitSpan(value, &from, &to);
    // A list label may itself contain "..", and must then not be taken for a ramp.
    bool label = false;
    for (const auto& item : s->pin->list) label = label || item.label == value;
    if (s->pin->datatype != DT_FSAMPLE && (span || (dots && !label)))
        Throw(kExitUsage, "--set " + Quote(arg) + ": pin " + QuoteName(s->pin->name) + " is " + KindOf(*s->pin) +
                              ", which takes steps only (PIN=VALUE@SECONDS), not ramps");
    // Only an audio pin can ramp; from here on "value" holds the ramp's start and "to" its end.
    s->ramp = dots && s->pin->datatype == DT_FSAMPLE;
    s->value = s->ramp ? from : value;
    s->to = to;
    // A ramp and a span of time need each other, and each of these two checks catches one half
    // without the other. Pins of other types have been refused a span above, so only audio pins
    // can fail here.
    if (s->ramp && !span)
        Throw(kExitUsage, "--set " + Quote(arg) + ": a ramp takes a span of time: PIN=FROM..TO@START..END");
    if (!s->ramp && span)
        Throw(kExitUsage, "--set " + Quote(arg) + ": a span of time is for a ramp: PIN=FROM..TO@START..END");
    // The clock worked out at rate 1 is thrown away: the call only proves that the text is a time,
    // so that a bad one is refused before any input file is opened.
    auto seconds = [&](const std::string& text, std::string* into) {
        uint64_t clock;
        if (!ParseTime(text, 1, &clock))
            Throw(kExitUsage, "--set " + Quote(arg) + ": " + Quote(text) + " is not a time in seconds");
        *into = text;
    };
    if (span) {
        seconds(start, &s->time);
        seconds(end, &s->end_time);
    } else if (at != std::string::npos) {
        seconds(time, &s->time);
    }
}

// --in, --midi-in, --out, --midi-out and --set to their pins; each input pin taken once.
void ConnectPins(const Args& args, Plan* plan) {
    const sehost::Instance& probe = *plan->probe;
    // Input pins share one set, whichever option names them, and output pins have another. --set
    // claims nothing, because one pin may be set many times at different moments.
    std::set<int32_t> taken_inputs, taken_outputs;
    auto claim = [](std::set<int32_t>& taken, const std::string& option, const sehost::PinDescription& d) {
        if (!taken.insert(d.pin_index).second) Throw(kExitUsage, option + ": pin " + QuoteName(d.name) + " is connected twice");
    };
    for (const std::string& arg : args.ins) {
        AudioInput in;
        std::string rest;
        in.pin = &SplitPin(probe, "--in", arg, &rest);
        WantKind("--in", *in.pin, DT_FSAMPLE, DR_IN, "an audio input");
        claim(taken_inputs, "--in", *in.pin);
        in.path = rest;
        // Digits after the last colon choose a channel: "take.wav:2" is channel 2 of take.wav. A
        // colon at the end, or one followed by anything but digits, stays part of the name.
        const size_t colon = rest.rfind(':');
        if (colon != std::string::npos && colon + 1 < rest.size() && !IsFile(rest) &&
            rest.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
            in.path = rest.substr(0, colon);
            in.channel = atoi(rest.c_str() + colon + 1);
            // Catches ":0", which passes the test for digits.
            if (in.channel < 1) Throw(kExitUsage, "--in " + Quote(arg) + ": channels count from 1");
        }
        // Tested after the channel is cut off, so that "PIN=:2" is refused as well as "PIN=".
        if (in.path.empty()) Throw(kExitUsage, "--in " + Quote(arg) + ": no file named");
        plan->audio_in.push_back(std::move(in));
    }
    for (const std::string& arg : args.midi_ins) {
        MidiInput in;
        // MIDI files have no channel suffix, so all that follows the '=' is the path, colons
        // included.
        in.pin = &SplitPin(probe, "--midi-in", arg, &in.path);
        WantKind("--midi-in", *in.pin, DT_MIDI, DR_IN, "a MIDI input");
        claim(taken_inputs, "--midi-in", *in.pin);
        plan->midi_in.push_back(std::move(in));
    }
    // Serves both output options. File names are taken as they come, even empty ones; OutputNames
    // judges them once all are known.
    auto outputs = [&](const std::vector<std::string>& list, const char* option, int datatype, const char* wanted) {
        std::vector<Target> found;
        for (const std::string& arg : list) {
            std::string rest;
            const auto& d = SplitPin(probe, option, arg, &rest);
            WantKind(option, d, datatype, DR_OUT, wanted);
            claim(taken_outputs, option, d);
            found.emplace_back(&d, rest);
        }
        return found;
    };
    plan->outs = outputs(args.outs, "--out", DT_FSAMPLE, "an audio output");
    plan->midi_outs = outputs(args.midi_outs, "--midi-out", DT_MIDI, "a MIDI output");
    // This loop comes after the inputs are connected, so that the check against audio_in sees
    // every --in, wherever it stood on the command line.
    for (const std::string& arg : args.sets) {
        RawSetting s;
        s.arg = arg;
        std::string rest;
        s.pin = &SplitPin(probe, "--set", arg, &rest);
        const int type = s.pin->datatype;
        // Turns away outputs and MIDI pins, for which TimeSetting has no branch.
        if (s.pin->direction != DR_IN || !(type == DT_FSAMPLE || type == DT_ENUM || IsValuePin(*s.pin)))
            Throw(kExitUsage, "--set: pin " + QuoteName(s.pin->name) + " is " + KindOf(*s.pin) +
                                  "; --set takes audio inputs (volts), lists and float, integer and boolean pins");
        // Comparing addresses is enough, because both pointers came from SplitPin on the same
        // probe.
        for (const auto& in : plan->audio_in)
            if (in.pin == s.pin) Throw(kExitUsage, "--set: pin " + QuoteName(s.pin->name) + " already plays a file (--in)");
        ParseSetting(rest, &s);
        plan->raw_sets.push_back(std::move(s));
    }
}

// A message about the file at `opened` (the path against the start folder), naming it as given.
std::string AsGiven(std::string message, const std::string& opened, const std::string& given) {
    // The search goes on behind each replacement, as the given name may contain the opened one:
    // with "a" opened and "./a" given, it would otherwise find its own result forever. An empty
    // path matches everywhere, hence the first test.
    for (size_t at = 0; !opened.empty() && (at = message.find(opened, at)) != std::string::npos; at += given.size())
        message.replace(at, opened.size(), given);
    return message;
}

// Opens every input file and takes the render's rate from them (or --rate, else 48000).
void OpenInputs(const Args& args, Plan* plan) {
    int status = kExitOk;
    std::string message;
    // Each reader stays open in the plan, since its rate is needed below and its frame count in
    // FindLength.
    for (auto& in : plan->audio_in) {
        in.reader = std::make_unique<AudioReader>();
        const std::string opened = FromStartFolder(in.path);
        if (!in.reader->Open(opened, in.channel, &status, &message)) Throw(status, AsGiven(message, opened, in.path));
    }
    for (auto& in : plan->midi_in) {
        const std::string opened = FromStartFolder(in.path);
        if (!IsFile(opened)) Throw(kExitNoFile, "cannot read " + in.path + ": no such file");
        bool unreadable = false;
        // A file that can't be read and one whose content is wrong end with different exit
        // statuses. The second message has the path put in front.
        if (!smf::Read(opened, &in.file, &message, &unreadable))
            unreadable ? Throw(kExitNoFile, AsGiven(message, opened, in.path))
                       : Throw(kExitBadInput, in.path + ": " + AsGiven(message, opened, in.path));
    }
    // Zero stands for no --rate. The first audio file then sets the rate, and rate_from remembers
    // which it was, so that a later mismatch can name both sides.
    uint32_t rate = args.rate;
    std::string rate_from = "--rate";
    for (const auto& in : plan->audio_in) {
        if (!rate) {
            rate = in.reader->Rate();
            rate_from = in.path;
        } else if (in.reader->Rate() != rate) {
            Throw(kExitBadInput, in.path + " is at " + std::to_string(in.reader->Rate()) + " Hz but " +
                                     (rate_from == "--rate" ? "the render runs at " + std::to_string(rate) + " Hz (--rate)"
                                                            : rate_from + " is at " + std::to_string(rate) + " Hz") +
                                     ": input files must share the render's rate (render does not resample)");
        }
    }
    plan->rate = rate ? rate : 48000;
    // One map for each MIDI input, in the same order: FindLength pairs maps[i] with midi_in[i], so
    // neither list may be reordered alone.
    for (const auto& in : plan->midi_in) plan->maps.emplace_back(in.file);
}

// A list pin's item named by a label or, failing that, by a value.
const sehost::ListItem& FindListItem(const RawSetting& raw) {
    // A label first, so that where a text is both a label and a value the label wins.
    const sehost::ListItem* item = nullptr;
    for (const auto& it : raw.pin->list)
        if (it.label == raw.value) item = item ? item : &it;
    // Reached only when no label matched. The comparison is made in doubles without rounding, so a
    // number that is merely close to an item's value finds nothing. As with labels, the first of
    // several equal items is kept.
    double number;
    if (!item && ParseNumber(raw.value, &number))
        for (const auto& it : raw.pin->list)
            if (double(it.value) == number) item = item ? item : &it;
    if (!item) {
        std::string labels;
        for (const auto& it : raw.pin->list)
            labels += (labels.empty() ? "" : ", ") + it.label + "=" + std::to_string(it.value);
        Throw(kExitUsage, "--set " + Quote(raw.arg) + ": " + Quote(raw.value) + " is neither a label nor a value of " +
                              QuoteName(raw.pin->name) + " (" + labels + ")");
    }
    return *item;
}

// The value of a float, integer or boolean pin, as its variable will hold it.
double PinValue(const RawSetting& raw) {
    const std::string& text = raw.value;
    const std::string head = "--set " + Quote(raw.arg) + ": " + Quote(text);
    double v = 0;
    // Booleans return or throw before any number is parsed, so only the six words count: "2" is
    // refused, and so is "True".
    if (raw.pin->datatype == DT_BOOL) {
        if (text == "0" || text == "false" || text == "off") return 0;
        if (text == "1" || text == "true" || text == "on") return 1;
        Throw(kExitUsage, head + " is not a boolean (0, 1, false, true, off, on)");
    }
    if (!ParseNumber(text, &v)) Throw(kExitUsage, head + " is not a number");
    // A whole number in range is wanted: "2.5" fails the floor test and 2147483648 the upper
    // limit. Nothing is rounded or clamped.
    if (raw.pin->datatype == DT_INT && (v != floor(v) || v < INT32_MIN || v > INT32_MAX))
        Throw(kExitUsage, head + " is not a 32-bit integer");
    // ParseNumber gives a double, which can hold numbers far beyond what a float can.
    if (raw.pin->datatype == DT_FLOAT && fabs(v) > FLT_MAX) Throw(kExitUsage, head + " is beyond a float's range");
    return v;
}

// The text is passed on its own because a ramp has two to parse, raw.value and raw.to, while raw
// serves only the messages. The result is in volts.
double Volts(const RawSetting& raw, const std::string& text) {
    double v = 0;
    if (!ParseNumber(text, &v))
        Throw(kExitUsage, "--set " + Quote(raw.arg) + ": " + Quote(text) + " is not a number of volts");
    // The limit is tested on the converted sample, since a number can be finite as a double and
    // still overflow the float it becomes.
    if (!std::isfinite(sehost::SampleFromVolts(v))) {
        char most[32];
        // The largest float turned back into volts, so that the message can say how far one may
        // go.
        snprintf(most, sizeof most, "%.4g", se::VoltsFromSample(FLT_MAX));
        Throw(kExitUsage, "--set " + Quote(raw.arg) + ": " + Quote(text) + " V is more than a sample holds (at most " +
                              most + " V either way)");
    }
    return v;
}

// A --set time on the sample clock; refused past the host's 32-bit clock.
uint64_t SettingClock(const RawSetting& raw, const std::string& time, uint32_t rate) {
    // ParseSetting has already put a typed time through ParseTime, so here only the conversion to
    // the render's rate is wanted.
    uint64_t clock = 0;
    ParseTime(time, rate, &clock);
    // At 48000 Hz the 32-bit clock ends after 89478.485 s, a little under 25 hours.
    if (clock > UINT32_MAX)
        Throw(kExitUsage, "--set " + Quote(raw.arg) + ": " + time + " s is past the host's 32-bit sample clock (" +
                              Seconds(UINT32_MAX, rate) + " at " + std::to_string(rate) + " Hz)");
    return clock;
}

Setting TimeSetting(const RawSetting& raw, uint32_t rate) {
    // Begins as a plain setting in volts with no ramp; the branches below change the kind and fill
    // in the value. The text is kept for the messages of the later checks.
    Setting s{Setting::Volts, raw.pin, SettingClock(raw, raw.time, rate), 0, 0.0, 0.0, raw.value};
    if (raw.ramp) {
        s.kind = Setting::Ramp;
        s.from = Volts(raw, raw.value);
        s.value = Volts(raw, raw.to);
        s.end = SettingClock(raw, raw.end_time, rate);
        s.text = raw.value + ".." + raw.to;
        // Compared in samples and not in seconds: a ramp over 0..0.00001 is under half a sample
        // long at 48000 Hz, so both ends fall on one clock and it is refused.
        if (s.end <= s.clock)
            Throw(kExitUsage, "--set " + Quote(raw.arg) + ": the ramp ends at or before its start (at " +
                                  std::to_string(rate) + " Hz)");
    } else if (raw.pin->datatype == DT_FSAMPLE) {
        s.value = Volts(raw, raw.value);
    } else if (raw.pin->datatype == DT_ENUM) {
        // The text becomes the item's label, so that later messages name the label even if the
        // value was typed.
        const sehost::ListItem& item = FindListItem(raw);
        s.kind = Setting::List;
        s.value = item.value;
        s.text = item.label;
    } else {
        s.kind = Setting::Value;
        s.value = PinValue(raw);
    }
    return s;
}

// The --set values, parsed and put on the sample clock; nothing else of a pin may fall inside
// one of its ramps.
void TimeSettings(Plan* plan) {
    // Needs plan->rate, so OpenInputs must have run.
    for (const auto& raw : plan->raw_sets) plan->settings.push_back(TimeSetting(raw, plan->rate));
    // A stable sort keeps settings with the same clock in the order of the command line.
    std::stable_sort(plan->settings.begin(), plan->settings.end(),
                     [](const Setting& a, const Setting& b) { return a.clock < b.clock; });
    // Each ramp is checked against all the other settings of its pin. The start belongs to the
    // ramp and the end does not, so a setting exactly at the end is allowed. Of two overlapping
    // ramps, the one that starts later is found inside the other.
    for (const Setting& ramp : plan->settings) {
        if (ramp.kind != Setting::Ramp) continue;
        for (const Setting& s : plan->settings)
            if (&s != &ramp && s.pin == ramp.pin && s.clock >= ramp.clock && s.clock < ramp.end)
                Throw(kExitUsage, "--set: pin " + QuoteName(s.pin->name) + " is set to " + s.text + " at " +
                                      Seconds(s.clock, plan->rate) + ", during its ramp " + ramp.text + " from " +
                                      Seconds(ramp.clock, plan->rate) + " to " + Seconds(ramp.end, plan->rate));
    }
}

// --length, or the end of the longest input.
void FindLength(const Args& args, Plan* plan) {
    uint64_t length = 0;
    if (!args.length.empty()) {
        // A given length wins outright, whether the inputs are shorter or longer.
        ParseTime(args.length, plan->rate, &length);
    } else {
        if (plan->audio_in.empty() && plan->midi_in.empty())
            Throw(kExitUsage, "nothing gives the render a length: name an input file or give --length");
        for (const auto& in : plan->audio_in) length = std::max(length, in.reader->Frames());
        // The 1 added makes room for the last event itself: one at clock 47999 needs a length of
        // 48000. The last event in the list is taken as the latest, and a MIDI file without events
        // adds nothing.
        for (size_t i = 0; i < plan->midi_in.size(); ++i)
            if (!plan->midi_in[i].file.events.empty())
                length = std::max(length, plan->maps[i].Clock(plan->midi_in[i].file.events.back().tick, plan->rate) + 1);
    }
    // Applies to a given length as much as to one found from the inputs.
    if (length > UINT32_MAX) Throw(kExitUsage, "the render would be longer than the host's 32-bit sample clock");
    plan->length = length;
}

// A --set that takes effect at or after the render's end would never be heard: refused, rather
// than left out without a word.
void SettingsInsideRender(const Plan& plan) {
    // Clocks run from 0 to length - 1, so a setting exactly at the length is too late. For a ramp
    // only the start counts; its end may lie beyond the render.
    for (const Setting& s : plan.settings)
        if (s.clock >= plan.length)
            Throw(kExitUsage, "--set: pin " + QuoteName(s.pin->name) + " is set to " + s.text + " at " +
                                  Seconds(s.clock, plan.rate) + ", at or past the render's end (" +
                                  Seconds(plan.length, plan.rate) + "), so it would never take effect");
}

// Every output file name: given, not an input, not named twice.
std::vector<std::string> OutputNames(const Args& args, const Plan& plan) {
    // The plug-in's own path stands among the inputs, so that no output can be written over it.
    std::vector<std::string> inputs{args.plugin};
    for (const auto& in : plan.audio_in) inputs.push_back(in.path);
    for (const auto& in : plan.midi_in) inputs.push_back(in.path);
    std::vector<std::string> targets;
    // The returned names are in this order: audio outputs, MIDI outputs, then the plot if there is
    // one.
    for (const auto& o : plan.outs) targets.push_back(o.second);
    for (const auto& o : plan.midi_outs) targets.push_back(o.second);
    if (!args.plot.empty()) targets.push_back(args.plot);
    std::vector<std::filesystem::path> canonical;
    for (const std::string& t : targets) {
        if (t.empty()) Throw(kExitUsage, "an output with no file name");
        std::error_code ec;
        const std::string path = FromStartFolder(t);
        // An output need not exist yet, and weakly_canonical copes with that: "sub/../x.wav" and
        // "x.wav" come out alike when sub is a folder. With an error code passed, a failure
        // doesn't throw a filesystem error.
        const auto c = std::filesystem::weakly_canonical(path, ec);
        for (const std::string& in : inputs) {
            std::error_code ec2;
            if (SameFile(path, FromStartFolder(in)) || (!ec && c == std::filesystem::weakly_canonical(FromStartFolder(in), ec2)))
                Throw(kExitUsage, "output " + t + " is also an input (" + in + "); choose another name");
        }
        // canonical gets one entry for each finished pass, so canonical[k] belongs to targets[k],
        // and each name is compared only with those before it.
        for (size_t k = 0; k < canonical.size(); ++k)
            if (canonical[k] == c || SameFile(path, FromStartFolder(targets[k]))) Throw(kExitUsage, "output " + t + " is named twice");
        canonical.push_back(c);
    }
    return targets;
}

// The order matters: pins come from the loaded module, the rate from the opened inputs, the
// settings' clocks and the length from the rate, and SettingsInsideRender compares those two. Any
// step may throw and leave the plan half filled, so it is fit for use only after a normal return.
void MakePlan(const Args& args, Plan* plan) {
    LoadModule(args, plan);
    ConnectPins(args, plan);
    OpenInputs(args, plan);
    TimeSettings(plan);
    FindLength(args, plan);
    SettingsInsideRender(*plan);
    // Called for its checks alone; the list is dropped.
    OutputNames(args, *plan);
    // Any other text than these two, an empty one included, means float samples.
    plan->format = args.format == "pcm16"   ? SampleFormat::Pcm16
                   : args.format == "pcm24" ? SampleFormat::Pcm24
                                            : SampleFormat::Float;
}

}  // namespace render
}  // namespace modhost

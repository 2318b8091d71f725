// render/render.cpp - modhost render: runs a plug-in over audio and MIDI files through the stand-in
// host, exactly as the host would drive it, and writes what its output pins produce.
//
// A file input streams from its first sample and, after its last, becomes the constant 0.0
// (an ST_ONCE status at the clock after its last sample). --set values are constants that
// reach the module as status events at their clock; a ramp streams (ST_STREAMING) from its
// start and settles (ST_ONCE) on its end value at its end. MIDI files arrive event by event at
// the sample clock of their tick; what the module sends is written at the clock it gave.
//
// The plug-in runs in a child process of modhost (core/child.h), so that however it ends, the
// command sees it: the parent makes the outputs' temporary files (where an output option does
// not name its file plainly, a first child splits the options at the plug-in's pins); the child
// checks the options against the plug-in and the inputs, renders into those files and reports
// what it did; only then does the parent give the files their names, and it prints the report.
#include <float.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "files/files.h"
#include "render/render.h"
#include "render/picture/plot.h"
#include "render/progress.h"

namespace modhost {

namespace {

struct Args {
    std::string plugin;
    std::vector<std::string> ins, sets, outs, midi_ins, midi_outs;
    uint32_t rate = 0;  // 0: the inputs' rate, else 48000
    uint32_t block = 1024;
    std::string length;  // seconds; empty: the longest input
    std::string format = "float";
    std::string plot;
    std::string plot_scale = "common";
    bool quiet = false;
    bool json = false;
    // Hidden, for the child processes: check the plan and name the outputs; or render into
    // these temporary files, one per output in the plan's order.
    bool child_plan = false, child_render = false;
    bool child_progress = false;  // the parent's stderr is a terminal: draw the progress bar there
    std::vector<std::string> child_temps;
};

// A failure with its exit status (and its one line, unless already printed); thrown inside
// this file only, caught by the command.
struct Error {
    int status;
    std::string message;
};

[[noreturn]] void Throw(int status, const std::string& message) { throw Error{status, message}; }

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// What a pin is, in the words of the errors.
std::string KindOf(const sehost::PinDescription& d) {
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
    const sehost::PinDescription* best = nullptr;
    size_t best_length = 0;
    for (const auto& d : probe.Descriptions()) {
        if (d.pin_index < 0) continue;
        for (const std::string& name : {d.name, QuoteName(d.name)}) {
            const size_t n = name.size();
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
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) Throw(kExitUsage, option + " wants PIN=..., not " + Quote(arg));
    std::string names;
    for (const auto& d : probe.Descriptions())
        if (d.pin_index >= 0) names += (names.empty() ? "" : ", ") + QuoteName(d.name);
    Throw(kExitUsage, option + " " + Quote(arg) + ": no pin named " + Quote(arg.substr(0, eq)) + " (pins: " + names + ")");
}

void WantKind(const std::string& option, const sehost::PinDescription& d, int datatype, int direction,
              const char* wanted) {
    if (d.datatype != datatype || d.direction != direction)
        Throw(kExitUsage, option + ": pin " + QuoteName(d.name) + " is " + KindOf(d) + ", not " + wanted);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string Seconds(uint64_t clock, uint32_t rate) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", double(clock) / rate);
    return text;
}

// The bytes of a system message word (low byte 0xF0-0xFF), as the length its status implies.
std::vector<uint8_t> SystemBytes(uint32_t word) {
    const uint8_t status = uint8_t(word);
    const int n = status == 0xF2 ? 3 : (status == 0xF1 || status == 0xF3) ? 2 : 1;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(word >> (8 * i)) & (i ? 0x7F : 0xFF));
    return bytes;
}

// ---- the plan: the options checked against the plug-in's pins and the input files --------------

struct AudioInput {
    const sehost::PinDescription* pin;
    std::string path;
    int channel = 0;
    std::unique_ptr<AudioReader> reader;
    int row = -1;
};

struct MidiInput {
    const sehost::PinDescription* pin;
    std::string path;
    smf::File file;
    int row = -1;
    uint32_t messages = 0, others = 0;
};

// A --set option as written, PIN=VALUE[@SECONDS] or PIN=FROM..TO@START..END: parsed once the
// pins are known, timed once the rate is.
struct RawSetting {
    const sehost::PinDescription* pin;
    std::string value;       // VALUE, or FROM of a ramp
    std::string to;          // TO of a ramp
    std::string time = "0";  // SECONDS, or START of a ramp
    std::string end_time;    // END of a ramp
    bool ramp = false;
    std::string arg;
};

struct Setting {
    enum Kind { Volts, Ramp, List, Value } kind;
    const sehost::PinDescription* pin;
    uint64_t clock;     // where it takes effect; a ramp's start
    uint64_t end = 0;   // a ramp's end, where it settles
    double value = 0;   // volts (a ramp's end value), the list item's value, or the value
    double from = 0;    // a ramp's start value, in volts
    std::string text;   // the value as written, or the list item's label
};

// An output pin and the file it goes to.
using Target = std::pair<const sehost::PinDescription*, std::string>;

// Everything the render will do, known before any output exists.
struct Plan {
    std::unique_ptr<sehost::Library> library;
    std::unique_ptr<sehost::Instance> probe;  // open until the end, for its descriptions
    std::string module;
    std::vector<AudioInput> audio_in;
    std::vector<MidiInput> midi_in;
    std::vector<smf::TempoMap> maps;  // one per MIDI input
    std::vector<RawSetting> raw_sets;
    std::vector<Setting> settings;    // in clock order
    std::vector<Target> outs, midi_outs;
    uint32_t rate = 0;
    uint64_t length = 0;
    SampleFormat format = SampleFormat::Float;
};

void LoadModule(const Args& args, Plan* plan) {
    int status = kExitOk;
    plan->library = LoadPlugin(args.plugin, &status);
    if (!plan->library) throw Error{status, ""};  // LoadPlugin said why
    std::string message;
    plan->probe = sehost::Instance::Create(*plan->library, {}, &message);
    if (!plan->probe) Throw(kExitPluginFailed, args.plugin + ": " + message);
    plan->module = sehost::ReadModuleInfo(*plan->library).name;
}

bool IsValuePin(const sehost::PinDescription& d) {
    return d.datatype == DT_FLOAT || d.datatype == DT_INT || d.datatype == DT_BOOL;
}

// "A..B" as two numbers; false when the text has no "..".
bool SplitSpan(const std::string& text, std::string* a, std::string* b) {
    const size_t dots = text.find("..");
    if (dots == std::string::npos) return false;
    *a = text.substr(0, dots);
    *b = text.substr(dots + 2);
    return true;
}

// VALUE[@SECONDS] or FROM..TO@START..END, the text after "PIN=".
void ParseSetting(const std::string& rest, RawSetting* s) {
    const std::string& arg = s->arg;
    const size_t at = rest.rfind('@');
    const std::string value = rest.substr(0, at), time = at == std::string::npos ? "" : rest.substr(at + 1);
    std::string start, end, from, to;
    const bool span = SplitSpan(time, &start, &end), dots = SplitSpan(value, &from, &to);
    bool label = false;
    for (const auto& item : s->pin->list) label = label || item.label == value;
    if (s->pin->datatype != DT_FSAMPLE && (span || (dots && !label)))
        Throw(kExitUsage, "--set " + Quote(arg) + ": pin " + QuoteName(s->pin->name) + " is " + KindOf(*s->pin) +
                              ", which takes steps only (PIN=VALUE@SECONDS), not ramps");
    s->ramp = dots && s->pin->datatype == DT_FSAMPLE;
    s->value = s->ramp ? from : value;
    s->to = to;
    if (s->ramp && !span)
        Throw(kExitUsage, "--set " + Quote(arg) + ": a ramp takes a span of time: PIN=FROM..TO@START..END");
    if (!s->ramp && span)
        Throw(kExitUsage, "--set " + Quote(arg) + ": a span of time is for a ramp: PIN=FROM..TO@START..END");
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
        const size_t colon = rest.rfind(':');
        if (colon != std::string::npos && colon + 1 < rest.size() && !IsFile(rest) &&
            rest.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
            in.path = rest.substr(0, colon);
            in.channel = atoi(rest.c_str() + colon + 1);
            if (in.channel < 1) Throw(kExitUsage, "--in " + Quote(arg) + ": channels count from 1");
        }
        if (in.path.empty()) Throw(kExitUsage, "--in " + Quote(arg) + ": no file named");
        plan->audio_in.push_back(std::move(in));
    }
    for (const std::string& arg : args.midi_ins) {
        MidiInput in;
        in.pin = &SplitPin(probe, "--midi-in", arg, &in.path);
        WantKind("--midi-in", *in.pin, DT_MIDI, DR_IN, "a MIDI input");
        claim(taken_inputs, "--midi-in", *in.pin);
        plan->midi_in.push_back(std::move(in));
    }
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
    for (const std::string& arg : args.sets) {
        RawSetting s;
        s.arg = arg;
        std::string rest;
        s.pin = &SplitPin(probe, "--set", arg, &rest);
        const int type = s.pin->datatype;
        if (s.pin->direction != DR_IN || !(type == DT_FSAMPLE || type == DT_ENUM || IsValuePin(*s.pin)))
            Throw(kExitUsage, "--set: pin " + QuoteName(s.pin->name) + " is " + KindOf(*s.pin) +
                                  "; --set takes audio inputs (volts), lists and float, integer and boolean pins");
        for (const auto& in : plan->audio_in)
            if (in.pin == s.pin) Throw(kExitUsage, "--set: pin " + QuoteName(s.pin->name) + " already plays a file (--in)");
        ParseSetting(rest, &s);
        plan->raw_sets.push_back(std::move(s));
    }
}

// Opens every input file and takes the render's rate from them (or --rate, else 48000).
void OpenInputs(const Args& args, Plan* plan) {
    int status = kExitOk;
    std::string message;
    for (auto& in : plan->audio_in) {
        in.reader = std::make_unique<AudioReader>();
        if (!in.reader->Open(in.path, in.channel, &status, &message)) Throw(status, message);
    }
    for (auto& in : plan->midi_in) {
        if (!IsFile(in.path)) Throw(kExitNoFile, "cannot read " + in.path + ": no such file");
        bool unreadable = false;
        if (!smf::Read(in.path, &in.file, &message, &unreadable))
            unreadable ? Throw(kExitNoFile, message) : Throw(kExitBadInput, in.path + ": " + message);
    }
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
    for (const auto& in : plan->midi_in) plan->maps.emplace_back(in.file);
}

// A list pin's item named by a label or, failing that, by a value.
const sehost::ListItem& FindListItem(const RawSetting& raw) {
    // A label first, so that where a text is both a label and a value the label wins.
    const sehost::ListItem* item = nullptr;
    for (const auto& it : raw.pin->list)
        if (it.label == raw.value) item = item ? item : &it;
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
    if (raw.pin->datatype == DT_BOOL) {
        if (text == "0" || text == "false" || text == "off") return 0;
        if (text == "1" || text == "true" || text == "on") return 1;
        Throw(kExitUsage, head + " is not a boolean (0, 1, false, true, off, on)");
    }
    if (!ParseNumber(text, &v)) Throw(kExitUsage, head + " is not a number");
    if (raw.pin->datatype == DT_INT && (v != floor(v) || v < INT32_MIN || v > INT32_MAX))
        Throw(kExitUsage, head + " is not a 32-bit integer");
    if (raw.pin->datatype == DT_FLOAT && fabs(v) > FLT_MAX) Throw(kExitUsage, head + " is beyond a float's range");
    return v;
}

double Volts(const RawSetting& raw, const std::string& text) {
    double v = 0;
    if (!ParseNumber(text, &v))
        Throw(kExitUsage, "--set " + Quote(raw.arg) + ": " + Quote(text) + " is not a number of volts");
    return v;
}

// A --set time on the sample clock; refused past the host's 32-bit clock.
uint64_t SettingClock(const RawSetting& raw, const std::string& time, uint32_t rate) {
    uint64_t clock = 0;
    ParseTime(time, rate, &clock);
    if (clock > UINT32_MAX)
        Throw(kExitUsage, "--set " + Quote(raw.arg) + ": " + time + " s is past the host's 32-bit sample clock (" +
                              Seconds(UINT32_MAX, rate) + " at " + std::to_string(rate) + " Hz)");
    return clock;
}

Setting TimeSetting(const RawSetting& raw, uint32_t rate) {
    Setting s{Setting::Volts, raw.pin, SettingClock(raw, raw.time, rate), 0, 0.0, 0.0, raw.value};
    if (raw.ramp) {
        s.kind = Setting::Ramp;
        s.from = Volts(raw, raw.value);
        s.value = Volts(raw, raw.to);
        s.end = SettingClock(raw, raw.end_time, rate);
        s.text = raw.value + ".." + raw.to;
        if (s.end <= s.clock)
            Throw(kExitUsage, "--set " + Quote(raw.arg) + ": the ramp ends at or before its start (at " +
                                  std::to_string(rate) + " Hz)");
    } else if (raw.pin->datatype == DT_FSAMPLE) {
        s.value = Volts(raw, raw.value);
    } else if (raw.pin->datatype == DT_ENUM) {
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
    for (const auto& raw : plan->raw_sets) plan->settings.push_back(TimeSetting(raw, plan->rate));
    std::stable_sort(plan->settings.begin(), plan->settings.end(),
                     [](const Setting& a, const Setting& b) { return a.clock < b.clock; });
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
        ParseTime(args.length, plan->rate, &length);
    } else {
        if (plan->audio_in.empty() && plan->midi_in.empty())
            Throw(kExitUsage, "nothing gives the render a length: name an input file or give --length");
        for (const auto& in : plan->audio_in) length = std::max(length, in.reader->Frames());
        for (size_t i = 0; i < plan->midi_in.size(); ++i)
            if (!plan->midi_in[i].file.events.empty())
                length = std::max(length, plan->maps[i].Clock(plan->midi_in[i].file.events.back().tick, plan->rate) + 1);
    }
    if (length > UINT32_MAX) Throw(kExitUsage, "the render would be longer than the host's 32-bit sample clock");
    plan->length = length;
}

// Every output file name: given, not an input, not named twice.
std::vector<std::string> OutputNames(const Args& args, const Plan& plan) {
    std::vector<std::string> inputs{args.plugin};
    for (const auto& in : plan.audio_in) inputs.push_back(in.path);
    for (const auto& in : plan.midi_in) inputs.push_back(in.path);
    std::vector<std::string> targets;
    for (const auto& o : plan.outs) targets.push_back(o.second);
    for (const auto& o : plan.midi_outs) targets.push_back(o.second);
    if (!args.plot.empty()) targets.push_back(args.plot);
    std::vector<std::filesystem::path> canonical;
    for (const std::string& t : targets) {
        if (t.empty()) Throw(kExitUsage, "an output with no file name");
        std::error_code ec;
        const auto c = std::filesystem::weakly_canonical(t, ec);
        for (const std::string& in : inputs) {
            std::error_code ec2;
            if (SameFile(t, in) || (!ec && c == std::filesystem::weakly_canonical(in, ec2)))
                Throw(kExitUsage, "output " + t + " is also an input (" + in + "); choose another name");
        }
        for (size_t k = 0; k < canonical.size(); ++k)
            if (canonical[k] == c || SameFile(t, targets[k])) Throw(kExitUsage, "output " + t + " is named twice");
        canonical.push_back(c);
    }
    return targets;
}

void MakePlan(const Args& args, Plan* plan) {
    LoadModule(args, plan);
    ConnectPins(args, plan);
    OpenInputs(args, plan);
    TimeSettings(plan);
    FindLength(args, plan);
    OutputNames(args, *plan);
    plan->format = args.format == "pcm16"   ? SampleFormat::Pcm16
                   : args.format == "pcm24" ? SampleFormat::Pcm24
                                            : SampleFormat::Float;
}

// ---- the run: the plan on one object of the plug-in, through the stand-in host -----------------

struct AudioOutput {
    const sehost::PinDescription* pin;
    OutputFile file;
    AudioWriter writer;
    int row = -1;
};

struct MidiOutput {
    const sehost::PinDescription* pin;
    OutputFile file;
    int row = -1;
    uint32_t messages = 0, copied = 0, unwritable = 0;
};

struct Run {
    Run(const Args& args, const Plan& plan) : plot(plan.length, plan.rate) {
        plot.SetScale(args.plot_scale == "each" ? Plot::Scale::Each : Plot::Scale::Common);
    }
    std::vector<std::unique_ptr<AudioOutput>> audio_out;
    std::vector<std::unique_ptr<MidiOutput>> midi_out;
    OutputFile plot_file;
    bool plotting = false;
    std::unique_ptr<sehost::Instance> instance;
    Plot plot;
    std::vector<uint64_t> marks;  // clocks at which something reaches the module, in order
    uint64_t slept = 0;
    double took = 0;  // seconds
    FILE* terminal = nullptr;  // for the progress bar, or null
};

// The outputs, into the temporary files the parent made for them (in OutputNames' order).
void OpenOutputs(const Args& args, const Plan& plan, Run* run) {
    const std::vector<std::string> targets = OutputNames(args, plan);
    if (targets.size() != args.child_temps.size()) Throw(kExitUsage, "a temporary file for each output, no more");
    std::string message;
    size_t k = 0;
    auto open = [&](OutputFile* file) {
        if (!file->OpenMade(args.child_temps[k], targets[k], &message)) Throw(kExitOutputFailed, message);
        ++k;
    };
    for (const auto& o : plan.outs) {
        auto out = std::make_unique<AudioOutput>();
        out->pin = o.first;
        open(&out->file);
        if (!out->writer.Open(&out->file, plan.rate, plan.format, &message))
            Throw(message.find("cannot write") == 0 ? kExitOutputFailed : kExitUsage, message);
        run->audio_out.push_back(std::move(out));
    }
    for (const auto& o : plan.midi_outs) {
        auto out = std::make_unique<MidiOutput>();
        out->pin = o.first;
        open(&out->file);
        run->midi_out.push_back(std::move(out));
    }
    run->plotting = !args.plot.empty();
    if (run->plotting) open(&run->plot_file);
}

void CreateInstance(const Args& args, const Plan& plan, Run* run) {
    sehost::InstanceOptions options;
    options.sample_rate = float(plan.rate);
    options.block_size = int32_t(args.block);
    options.capture_output = false;
    options.record_calls = false;
    std::string message;
    run->instance = sehost::Instance::Create(*plan.library, options, &message);
    if (!run->instance) Throw(kExitPluginFailed, args.plugin + ": " + message);
}

// The pins found on the probe have the same indices on the render's object.
int32_t PinOf(const sehost::PinDescription* d) { return d->pin_index; }

// Each file streams from clock 0 and becomes the constant 0.0 after its last sample.
void ScheduleAudioInputs(Plan* plan, Run* run) {
    Plot& plot = run->plot;
    for (auto& in : plan->audio_in) {
        in.row = plot.AddStream(in.pin->name, false);
        AudioReader* reader = in.reader.get();
        const int row = in.row;
        const bool plotting = run->plotting;
        run->instance->SetBlockSource(PinOf(in.pin), 0, [reader, row, plotting, &plot](uint32_t clock, float* out, uint32_t count) {
            reader->Read(out, count);
            if (plotting) plot.AddSamples(row, clock, out, count);
        });
        plot.AddStatus(row, 0, ST_STREAMING);
        const uint64_t end = reader->Frames();
        if (end < plan->length) {
            run->instance->SetValue(PinOf(in.pin), uint32_t(end), 0.0f);
            plot.AddConstant(row, end, plan->length, 0.0f);
            plot.AddStatus(row, end, ST_ONCE);
            run->marks.push_back(end);
        }
    }
}

// A ramp's samples: a straight line in volts from `from` at clock `start` to `to` at clock `end`.
void RampSamples(const Setting& ramp, uint32_t clock, float* out, uint32_t count) {
    const double span = double(ramp.end - ramp.clock), rise = ramp.value - ramp.from;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = sehost::SampleFromVolts(ramp.from + rise * (double(clock + i - ramp.clock) / span));
}

// A stream pin's settings: constants, and ramps that stream and then hold their end value.
void ScheduleVolts(const Plan& plan, size_t i, int row, Run* run) {
    const Setting& s = plan.settings[i];
    Plot& plot = run->plot;
    const int32_t pin = PinOf(s.pin);
    uint64_t until = plan.length;  // the pin's next setting, or the end
    for (size_t k = i + 1; k < plan.settings.size(); ++k)
        if (plan.settings[k].pin == s.pin) {
            until = std::min(until, plan.settings[k].clock);
            break;
        }
    uint64_t hold = s.clock;
    if (s.kind == Setting::Ramp) {
        const bool plotting = run->plotting;
        const Setting* ramp = &s;
        run->instance->SetBlockSource(pin, uint32_t(s.clock), [ramp, row, plotting, &plot](uint32_t clock, float* out, uint32_t count) {
            RampSamples(*ramp, clock, out, count);
            if (plotting) plot.AddSamples(row, clock, out, count);
        });
        plot.AddStatus(row, s.clock, ST_STREAMING);
        run->marks.push_back(s.clock);
        hold = s.end;
        if (hold >= plan.length) return;
    }
    run->instance->SetValue(pin, uint32_t(hold), sehost::SampleFromVolts(s.value));
    plot.AddConstant(row, hold, std::max(hold, until), sehost::SampleFromVolts(s.value));
    plot.AddStatus(row, hold, ST_ONCE);
    run->marks.push_back(hold);
}

void ScheduleSettings(const Plan& plan, Run* run) {
    Plot& plot = run->plot;
    std::map<const sehost::PinDescription*, int> rows;
    for (size_t i = 0; i < plan.settings.size(); ++i) {
        const Setting& s = plan.settings[i];
        if (s.clock >= plan.length && s.clock > 0) continue;
        if (s.pin->datatype != DT_FSAMPLE) {
            run->instance->SetPinValue(PinOf(s.pin), uint32_t(s.clock), s.value);
            run->marks.push_back(s.clock);
            continue;
        }
        if (!rows.count(s.pin)) {
            rows[s.pin] = plot.AddStream(s.pin->name, false);
            // Before its first setting the pin holds its default.
            if (s.clock > 0) {
                const double volts = sehost::DefaultNumber(s.pin->default_value);
                plot.AddConstant(rows[s.pin], 0, s.clock, sehost::SampleFromVolts(volts));
                plot.AddStatus(rows[s.pin], 0, ST_ONCE);
            }
        }
        ScheduleVolts(plan, i, rows[s.pin], run);
    }
}

// Each channel message at the sample clock of its tick; other events are counted.
void ScheduleMidiInputs(Plan* plan, Run* run) {
    for (size_t i = 0; i < plan->midi_in.size(); ++i) {
        auto& in = plan->midi_in[i];
        in.row = run->plot.AddMidi(in.pin->name, false);
        for (const smf::Event& e : in.file.events) {
            const uint64_t clock = plan->maps[i].Clock(e.tick, plan->rate);
            if (e.kind != smf::Kind::Channel) {
                if (!(e.kind == smf::Kind::Meta && e.type == smf::kMetaEndOfTrack)) ++in.others;
                continue;
            }
            if (clock >= plan->length) continue;
            run->instance->SendMidi(PinOf(in.pin), uint32_t(clock), int32_t(smf::Word(e)));
            run->plot.AddMidiEvent(in.row, clock, smf::Word(e));
            run->marks.push_back(clock);
            ++in.messages;
        }
    }
}

void ConnectOutputs(Run* run) {
    Plot& plot = run->plot;
    for (auto& out : run->audio_out) {
        out->row = plot.AddStream(out->pin->name, true);
        AudioOutput* o = out.get();
        const bool plotting = run->plotting;
        run->instance->SetOutputSink(PinOf(out->pin), [o, plotting, &plot](uint32_t clock, const float* s, uint32_t n) {
            o->writer.Write(s, n);
            if (plotting) plot.AddSamples(o->row, clock, s, n);
        });
    }
    for (auto& out : run->midi_out) out->row = plot.AddMidi(out->pin->name, true);
}

// Stretches end at every block boundary and at every clock at which something reaches the
// module, so a stretch without a process call is one it slept.
void RunInstance(const Args& args, const Plan& plan, Run* run) {
    sehost::Instance& instance = *run->instance;
    std::vector<uint64_t>& marks = run->marks;
    std::sort(marks.begin(), marks.end());
    const auto started = std::chrono::steady_clock::now();
    Progress progress(plan.length, plan.rate, run->terminal != nullptr, run->terminal);
    instance.Open();
    uint64_t clock = 0;
    size_t next = 0;
    while (clock < plan.length && instance.Record()) {
        while (next < marks.size() && marks[next] <= clock) ++next;
        uint64_t stop = std::min<uint64_t>(plan.length, (clock / args.block + 1) * args.block);
        if (next < marks.size()) stop = std::min(stop, marks[next]);
        const int32_t calls = instance.ProcessCalls();
        instance.Run(uint32_t(stop - clock));
        if (instance.ProcessCalls() == calls) {
            run->plot.AddSleep(clock, stop);
            run->slept += stop - clock;
        }
        clock = stop;
        progress.Update(clock);
    }
    progress.Finish();
    run->took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const auto& in : plan.audio_in)
        if (in.reader->Failed() && in.reader->Frames() > 0 && std::min<uint64_t>(plan.length, in.reader->Frames()) > 0)
            Throw(kExitBadInput, in.path + " ended before the " + std::to_string(in.reader->Frames()) +
                                     " samples its header promised (truncated?)");
    if (!instance.Record()) Throw(kExitPluginFailed, args.plugin + ": the object closed itself during the render");
}

// ---- the files and the report -------------------------------------------------------------------

// The mixer, say, sends its output's status on every input's change, so the same status at
// the same clock may come many times: it is marked once.
void MarkOutputStatuses(Run* run) {
    std::set<std::tuple<int32_t, uint32_t, int32_t>> notices;
    for (const auto& notice : run->instance->StatusOut())
        for (auto& out : run->audio_out)
            if (notice.pin == PinOf(out->pin) && notices.emplace(notice.pin, notice.clock, notice.status).second)
                run->plot.AddStatus(out->row, notice.clock, notice.status);
}

// One MIDI input: its division and tempo map, so its ticks come back as they went in. None or
// several: a map whose ticks are samples where there is one, and the inputs' events moved from
// their own ticks to the output's tick at the same clock (their tempo events, which the move
// takes into account, stay out).
void WriteMidiOutput(const Plan& plan, Run* run, MidiOutput* out) {
    smf::File file;
    file.format = 0;
    const uint32_t rate = plan.rate;
    const bool own = plan.midi_in.size() == 1;
    uint32_t tempo = 500000;
    file.division = own ? plan.midi_in[0].file.division : smf::SampleDivision(rate, &tempo);
    const smf::TempoMap map = own ? plan.maps[0] : smf::TempoMap(file.division, tempo);
    if (!own) file.events.push_back(smf::TempoEvent(tempo));
    for (size_t i = 0; i < plan.midi_in.size(); ++i)
        for (smf::Event e : plan.midi_in[i].file.events) {
            if (e.kind == smf::Kind::Channel || (e.kind == smf::Kind::Meta && e.type == smf::kMetaEndOfTrack)) continue;
            if (!own && e.kind == smf::Kind::Meta && e.type == smf::kMetaTempo) continue;
            if (!own) e.tick = map.TickAt(plan.maps[i].Clock(e.tick, rate), rate);
            file.events.push_back(std::move(e));
            ++out->copied;
        }
    for (const auto& m : run->instance->MidiOut()) {
        if (m.pin != PinOf(out->pin)) continue;
        smf::Event e;
        e.tick = map.TickAt(m.clock, rate);
        if (!smf::FromWord(uint32_t(m.message), &e)) {
            if (uint8_t(m.message) < 0xF0) {
                ++out->unwritable;
                continue;
            }
            e.kind = smf::Kind::Sysex;  // a system message, stored as an F7 escape
            e.status = 0xF7;
            e.data = SystemBytes(uint32_t(m.message));
        }
        file.events.push_back(e);
        run->plot.AddMidiEvent(out->row, m.clock, uint32_t(m.message));
        ++out->messages;
    }
    if (!out->file.WriteAll(smf::Encode(file, map.TickAt(plan.length, rate))))
        Throw(kExitOutputFailed, "cannot write " + out->file.Target());
}

// Every output written in full (the parent gives each its name).
void WriteFiles(const Args& args, const Plan& plan, Run* run) {
    std::string message;
    for (auto& out : run->audio_out)
        if (!out->writer.Close(&message)) Throw(kExitOutputFailed, message);
    MarkOutputStatuses(run);
    for (auto& out : run->midi_out) WriteMidiOutput(plan, run, out.get());
    if (run->plotting) {
        const std::string svg =
            run->plot.Svg(plan.module + " - " + Seconds(plan.length, plan.rate) + " at " + std::to_string(plan.rate) + " Hz");
        if (!run->plot_file.WriteAll(std::vector<uint8_t>(svg.begin(), svg.end())))
            Throw(kExitOutputFailed, "cannot write " + args.plot);
    }
}

// ---- the report: what the render did, as one JSON object ---------------------------------------

using Json = nlohmann::json;

const char* TypeName(const sehost::PinDescription& d) {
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

Json At(uint64_t clock, uint32_t rate) { return {{"clock", clock}, {"seconds", double(clock) / rate}}; }

Json Decibels(double level) { return level > 0 ? Json(20 * log10(level)) : Json(nullptr); }

// A float pin's value as a number, an integer pin's and a boolean pin's as what the variable holds.
Json ValueJson(const sehost::PinDescription& d, double v) {
    if (d.datatype == DT_INT) return int32_t(v);
    if (d.datatype == DT_BOOL) return v != 0;
    return v;
}

// The input pins that no option connects or sets, with the defaults they keep.
Json Defaults(const Plan& plan) {
    std::set<const sehost::PinDescription*> used;
    for (const auto& in : plan.audio_in) used.insert(in.pin);
    for (const auto& in : plan.midi_in) used.insert(in.pin);
    for (const auto& s : plan.settings) used.insert(s.pin);
    Json all = Json::array();
    for (const auto& d : plan.probe->Descriptions()) {
        if (d.pin_index < 0 || d.direction != DR_IN || used.count(&d)) continue;
        Json j = {{"pin", d.name}, {"type", TypeName(d)}, {"text", d.default_value ? Json(*d.default_value) : Json(nullptr)}};
        const double number = sehost::DefaultNumber(d.default_value);
        if (d.datatype == DT_FSAMPLE) j["volts"] = number;
        if (d.datatype == DT_ENUM) j["value"] = int16_t(number);
        if (IsValuePin(d)) j["value"] = ValueJson(d, number);
        for (const auto& item : d.list)
            if (d.datatype == DT_ENUM && item.value == int16_t(number) && !j.contains("label")) j["label"] = item.label;
        all.push_back(j);
    }
    return all;
}

Json SettingJson(const Setting& s, uint32_t rate) {
    Json j = {{"pin", s.pin->name}, {"text", s.text}, {"at", At(s.clock, rate)}};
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
    return {{"plugin", args.plugin}, {"module", plan.module}, {"rate", rate}, {"block", args.block},
            {"length", At(plan.length, rate)}, {"took", run.took}, {"inputs", inputs}, {"settings", settings},
            {"defaults", Defaults(plan)}, {"outputs", outputs},
            {"plot", run.plotting ? Json(args.plot) : Json(nullptr)}, {"slept", At(run.slept, rate)},
            {"breaches", breaches}, {"breaches_dropped", run.instance->BreachesDropped()}};
}

// ---- the summary, made from the report -----------------------------------------------------------

std::string Text(const Json& j, const char* key) { return j.value(key, std::string()); }
std::string Name(const Json& j) { return QuoteName(Text(j, "pin")); }
std::string SecondsOf(const Json& at) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", at.value("seconds", 0.0));
    return text;
}
std::string Number(double v) {
    char text[32];
    snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// A pin's default as a person reads it: "0 V", "Exponential (0)", "7".
std::string DefaultText(const Json& d) {
    const std::string type = Text(d, "type");
    if (type == "midi") return "no MIDI file";
    if (type == "audio") return Number(d.value("volts", 0.0)) + " V";
    if (type == "list") return Text(d, "label") + " (" + d["value"].dump() + ")";
    return d["value"].dump();
}

void PrintWarnings(const Json& r) {
    std::vector<sehost::Breach> breaches;
    for (const auto& b : r["breaches"]) breaches.push_back({b["clock"], b["rule"], b["detail"]});
    const std::string lines = sehost::FormatBreaches(breaches);
    for (size_t from = 0, end; from < lines.size(); from = end + 1) {
        end = lines.find('\n', from);
        fprintf(stderr, "modhost: warning: %s\n", lines.substr(from, end - from).c_str());
        if (end == std::string::npos) break;
    }
    if (r["breaches_dropped"] > 0)
        fprintf(stderr, "modhost: warning: %llu more breaches not listed\n", r["breaches_dropped"].get<unsigned long long>());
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

void PrintSetting(const Json& s) {
    const std::string type = Text(s, "type"), at = SecondsOf(s["at"]);
    std::string value = Text(s, "text");
    if (type == "volts") value += " V at " + at;
    else if (type == "ramp")
        value = Number(s["from"]) + " V .. " + Number(s["to"]) + " V, a ramp from " + at + " to " + SecondsOf(s["end"]);
    else value += " at " + at;
    printf("  set      %-16s  = %s\n", Name(s).c_str(), value.c_str());
}

// A silent output, and what may have silenced it: the inputs that kept their defaults.
void PrintSilence(const Json& r, const Json& out) {
    const Json& defaults = r["defaults"];
    printf("  silent   %-16s every sample is 0; %s\n", Name(out).c_str(),
           defaults.empty() ? "every input is connected or set" : "inputs left at their defaults:");
    for (const auto& d : defaults) printf("             %-16s = %s\n", Name(d).c_str(), DefaultText(d).c_str());
}

std::string Level(const Json& out, const char* key) {
    char text[48];
    const double v = out.value(key, 0.0);
    if (v > 0) snprintf(text, sizeof text, "%.4f (%.1f dBFS)", v, 20 * log10(v));
    else snprintf(text, sizeof text, "0 (-inf dBFS)");
    return text;
}

void PrintSummary(const Json& r) {
    const double took = r.value("took", 0.0), seconds = r["length"].value("seconds", 0.0);
    printf("render: %s, %s at %u Hz (%llu samples, blocks of %u) in %.3f s (%.0fx real time)\n", Text(r, "module").c_str(),
           SecondsOf(r["length"]).c_str(), r["rate"].get<unsigned>(), r["length"]["clock"].get<unsigned long long>(),
           r["block"].get<unsigned>(), took, took > 0 ? seconds / took : 0.0);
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
    for (const auto& out : r["outputs"])
        if (Text(out, "type") == "midi")
            printf("  midi-out %-16s -> %s: %u messages, %u meta and sysex events copied\n", Name(out).c_str(),
                   Text(out, "file").c_str(), out["messages"].get<unsigned>(), out["copied"].get<unsigned>());
    if (r["plot"].is_string()) printf("  plot -> %s\n", Text(r, "plot").c_str());
    printf("  the module slept %s of %s\n", SecondsOf(r["slept"]).c_str(), SecondsOf(r["length"]).c_str());
}

// ---- the child processes: the plug-in runs there, and the parent sees how they end --------------

constexpr double kNoTimeout = 86400;  // seconds: a render is not timed, but a day ends it

void BecomeChild() {
    PrepareChild();
    // A fault ends the child by its signal, which the parent names, also where a sanitizer
    // would catch it and exit with a status of its own.
    for (int sig : {SIGSEGV, SIGILL, SIGFPE}) signal(sig, SIG_DFL);
#ifdef SIGBUS
    signal(SIGBUS, SIG_DFL);
#endif
}

[[noreturn]] void ChildFailed(const Error& e) {
    Report({{"error", {{"status", e.status}, {"message", e.message}}}});
    EndChild(e.status);
}

// The first child: the plan, and the files it will write.
[[noreturn]] void PlanInChild(const Args& args) {
    BecomeChild();
    try {
        Plan plan;
        MakePlan(args, &plan);
        Report({{"plan", {{"outputs", OutputNames(args, plan)}}}});
    } catch (const Error& e) {
        ChildFailed(e);
    }
    EndChild(kExitOk);
}

// The second child: the render, into the parent's temporary files; its report once the
// object is closed and the library unloaded.
[[noreturn]] void RenderInChild(const Args& args) {
    BecomeChild();
    Json result;
    try {
        Plan plan;
        MakePlan(args, &plan);
        Run run(args, plan);
        if (args.child_progress) run.terminal = Progress::OpenTerminal();
        OpenOutputs(args, plan, &run);
        CreateInstance(args, plan, &run);
        ScheduleAudioInputs(&plan, &run);
        ScheduleSettings(plan, &run);
        ScheduleMidiInputs(&plan, &run);
        ConnectOutputs(&run);
        RunInstance(args, plan, &run);
        WriteFiles(args, plan, &run);
        result = Result(args, plan, run);
    } catch (const Error& e) {
        ChildFailed(e);
    }
    Report({{"result", result}});
    EndChild(kExitOk);
}

// This command line again, with `extra` (the hidden options of a child) after "render".
std::vector<std::string> ChildArguments(const std::vector<std::string>& extra) {
    std::vector<std::string> all(Arguments().begin() + (Arguments().empty() ? 0 : 1), Arguments().end());
    auto at = std::find(all.begin(), all.end(), "render");
    all.insert(at == all.end() ? all.end() : at + 1, extra.begin(), extra.end());
    return all;
}

// A line the plug-in printed, with no control characters left to reach the terminal.
std::string Printable(std::string line) {
    for (char& c : line)
        if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7f) c = '?';
    return line;
}

// What the plug-in printed last, to place a crash.
std::string LastWords(const ChildEnd& end) {
    return end.noise.empty() ? "" : "; it last wrote: " + Quote(Printable(end.noise.back().substr(0, 160)));
}

// A child's answer under `key`; its error, or how it ended without one, as an Error.
Json Answer(const ChildEnd& end, const char* key) {
    for (const auto& r : end.reports) {
        if (!r.contains("error") || !r["error"].is_object()) continue;
        const Json& e = r["error"];
        const int status = e.contains("status") && e["status"].is_number_integer() ? e["status"].get<int>() : kExitPluginFailed;
        std::string message = e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : "";
        // Loading failed: the child printed its own line.
        for (const std::string& line : end.noise)
            if (message.empty() && line.rfind("modhost: ", 0) == 0) message = line.substr(9);
        Throw(status, message.empty() ? "the plug-in could not be loaded" : message);
    }
    if (end.kind == ChildEnd::Exited && end.code == kExitOk)
        for (const auto& r : end.reports)
            if (r.contains(key) && r[key].is_object()) return r[key];
    Throw(kExitPluginFailed, "the plug-in's process did not finish the render: " + DescribeEnd(end, kNoTimeout) +
                                 LastWords(end) + "; no output written");
}

// The outputs the plan names, each one that the options name too.
std::vector<std::string> PlannedOutputs(const Args& args, const Json& plan) {
    std::vector<std::string> targets;
    if (plan.contains("outputs") && plan["outputs"].is_array())
        for (const auto& t : plan["outputs"])
            if (t.is_string()) targets.push_back(t);
    for (const std::string& t : targets) {
        bool named = t == args.plot;
        for (const auto* list : {&args.outs, &args.midi_outs})
            for (const std::string& arg : *list)
                named = named || (arg.size() > t.size() && arg.compare(arg.size() - t.size(), t.size(), t) == 0 &&
                                  arg[arg.size() - t.size() - 1] == '=');
        if (!named) Throw(kExitPluginFailed, "the plug-in's process named an output the options do not: " + Quote(t));
    }
    return targets;
}

// The output files, in OutputNames' order. Where every output option holds one '=' (PIN=FILE),
// its file is what follows it, and no child need tell; otherwise the first child splits the
// options at the plug-in's pin names.
std::vector<std::string> OutputTargets(const Args& args) {
    std::vector<std::string> targets;
    bool plain = true;
    for (const auto* list : {&args.outs, &args.midi_outs})
        for (const std::string& arg : *list) {
            const size_t eq = arg.find('=');
            plain = plain && eq != std::string::npos && eq + 1 < arg.size() && arg.find('=', eq + 1) == std::string::npos;
            if (plain) targets.push_back(arg.substr(eq + 1));
        }
    if (!args.plot.empty()) targets.push_back(args.plot);
    if (plain) return targets;
    return PlannedOutputs(args, Answer(RunSelf(ChildArguments({"--child-plan"}), kNoTimeout), "plan"));
}

int Render(const Args& args) {
    InstallCleanupOnSignal();
    const std::vector<std::string> targets = OutputTargets(args);
    std::vector<std::unique_ptr<OutputFile>> files;
    std::vector<std::string> temps{"--child-render"};
    if (!args.quiet && !args.json && Progress::StderrIsTerminal()) temps.push_back("--child-progress");
    std::string message;
    for (const std::string& t : targets) {
        files.push_back(std::make_unique<OutputFile>());
        if (!files.back()->Create(t, &message)) Throw(kExitOutputFailed, message);
        temps.push_back("--child-temp=" + files.back()->Temporary());  // one word: a name may begin with "-"
    }
    const ChildEnd end = RunSelf(ChildArguments(temps), kNoTimeout);
    const Json result = Answer(end, "result");
    for (auto& file : files)
        if (!file->Commit(true, &message)) Throw(kExitOutputFailed, message);
    if (!args.quiet)
        for (const std::string& line : end.noise) fprintf(stderr, "%s\n", Printable(line).c_str());  // the plug-in's own
    if (args.json) {
        printf("%s\n", result.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
        return kExitOk;
    }
    if (args.quiet) return kExitOk;
    PrintWarnings(result);
    PrintSummary(result);
    return kExitOk;
}

}  // namespace

void AddRenderCommand(CLI::App& app, int* status) {
    auto args = std::make_shared<Args>();
    auto* cmd = app.add_subcommand("render", "run a plug-in over audio and MIDI files, as the host would");
    cmd->add_option("PLUGIN", args->plugin, "the plug-in library (.so on Linux, .dll on Windows)")->required();
    auto repeatable = [&](const char* name, std::vector<std::string>& into, const char* help) {
        cmd->add_option(name, into, help)->type_size(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    };
    repeatable("--in", args->ins, "PIN=FILE[:CHANNEL]: play an audio file into an input stream pin");
    repeatable("--set", args->sets,
               "PIN=VALUE[@SECONDS]: volts for a stream pin, a label or value for a list, a number for a "
               "float, integer or boolean pin; PIN=FROM..TO@START..END: a ramp in volts for a stream pin");
    repeatable("--out", args->outs, "PIN=FILE: write an output stream pin (.wav, .aiff, .flac, ...)");
    repeatable("--midi-in", args->midi_ins, "PIN=FILE.mid: play a MIDI file into a MIDI input pin");
    repeatable("--midi-out", args->midi_outs, "PIN=FILE.mid: write what a MIDI output pin sends");
    cmd->add_option("--rate", args->rate, "sample rate (default: the input files' rate, else 48000)")
        ->check(CLI::Range(1u, kMaxRate));
    cmd->add_option("--block", args->block, "block size in samples (default 1024)")->check(CLI::Range(1u, 1u << 20));
    cmd->add_option("--length", args->length, "seconds to render (default: the longest input)")
        ->check([](const std::string& text) {
            uint64_t seconds;
            return ParseTime(text, 1, &seconds) && seconds <= 10000000 ? std::string()
                                                                       : "not a time from 0 to 1e7 seconds: " + text;
        });
    cmd->add_option("--format", args->format, "output samples: float (default), pcm16, pcm24")
        ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
    auto* plot = cmd->add_option("--plot", args->plot, "FILE.svg: draw what the render did");
    cmd->add_option("--plot-scale", args->plot_scale,
                    "common (default): one scale for all stream rows, the same lanes and pitches on all MIDI rows; "
                    "each: every row its own")
        ->check(CLI::IsMember({"common", "each"}))
        ->needs(plot);
    cmd->add_flag("--quiet,-q", args->quiet, "print nothing but errors");
    cmd->add_flag("--json", args->json, "print the report as one JSON object instead of the summary and warnings");
    cmd->add_flag("--child-plan", args->child_plan, "(internal) check the plan and name the outputs")->group("");
    cmd->add_flag("--child-render", args->child_render, "(internal) render into the --child-temp files")->group("");
    cmd->add_flag("--child-progress", args->child_progress, "(internal) draw the progress bar on the terminal")->group("");
    cmd->add_option("--child-temp", args->child_temps, "(internal) render into this temporary file")
        ->type_size(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->group("");
    cmd->callback([args, status] {
        if (args->child_plan) PlanInChild(*args);
        if (args->child_render) RenderInChild(*args);
        try {
            *status = Render(*args);
        } catch (const Error& e) {
            *status = e.message.empty() ? e.status : Fail(e.status, e.message);
        }
    });
}

}  // namespace modhost

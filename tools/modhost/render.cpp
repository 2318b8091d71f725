// render.cpp - modhost render: runs a plug-in over audio and MIDI files through the stand-in
// host, exactly as the host would drive it, and writes what its output pins produce.
//
// A file input streams from its first sample and, after its last, becomes the constant 0.0
// (an ST_ONCE status at the clock after its last sample). --set values are constants that
// reach the module as status events at their clock. MIDI files arrive event by event at the
// sample clock of their tick; what the module sends is written at the clock it gave.
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "audio_io.h"
#include "commands.h"
#include "plot.h"
#include "progress.h"
#include "smf.h"

namespace modhost {

namespace {

// Runs a plug-in over input files and writes its outputs, in two stages. MakePlan turns the raw
// options into a Plan of pins, open readers, timed settings, rate and length, and checks them
// before an output exists. Render then builds a Run from it, hooks readers, settings, writers and
// the plot onto one host instance, steps that instance from clock to clock, and only afterwards
// finishes and renames the files. Failures travel as a thrown Error to the command's callback,
// which turns them into an exit status. Settings and MIDI events are placed by sample clock at the
// plan's rate.
struct Args {
    std::string plugin;
    std::vector<std::string> ins, sets, outs, midi_ins, midi_outs;
    uint32_t rate = 0;  // 0: the inputs' rate, else 48000
    uint32_t block = 1024;
    double length = -1;  // seconds; negative: the longest input
    std::string format = "float";
    std::string plot;
    bool quiet = false;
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
    // Pins with a negative index are passed over. The size test guards arg[n]. With pins A and
    // A=B, the argument A=B=x.wav fits both; the longer name wins and leaves x.wav.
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
        // The result points into the probe's descriptions and callers keep that address, so the
        // probe has to stay open as long as the plan is used.
        return *best;
    }
    // Tells two mistakes apart: an argument without any '=' has the wrong shape, while one with it
    // names a pin that does not exist, and the message then lists those that do.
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

// Rounds to the nearest sample, so that 0.1 s at 44100 Hz gives 4410 even if the product falls a
// hair short. Negative seconds must be refused by the caller, as the result is unsigned.
uint64_t ClockOf(double seconds, uint32_t rate) { return uint64_t(floor(seconds * rate + 0.5)); }

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string Seconds(uint64_t clock, uint32_t rate) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", double(clock) / rate);
    return text;
}

std::string Level(double v) {
    char text[48];
    // Full scale is 1.0: a level of 0.5 prints as 0.5000 (-6.0 dBFS). Zero takes the other branch
    // because its logarithm is not finite.
    if (v > 0) snprintf(text, sizeof text, "%.4f (%.1f dBFS)", v, 20 * log10(v));
    else snprintf(text, sizeof text, "0 (-inf dBFS)");
    return text;
}

// The bytes of a system message word (low byte 0xF0-0xFF), as the length its status implies.
std::vector<uint8_t> SystemBytes(uint32_t word) {
    // The status sits in the low byte and data bytes follow upwards, each cut to 7 bits. The word
    // 0x403FF2 gives F2 3F 40, as a status of F2 carries two data bytes; F1 and F3 carry one and
    // the rest none.
    const uint8_t status = uint8_t(word);
    const int n = status == 0xF2 ? 3 : (status == 0xF1 || status == 0xF3) ? 2 : 1;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(word >> (8 * i)) & (i ? 0x7F : 0xFF));
    return bytes;
}

// Each breach of the contract that the host found, as a warning line.
void ReportBreaches(const sehost::Instance& instance) {
    const std::string lines = sehost::FormatBreaches(instance.Breaches());
    size_t from = 0;
    while (from < lines.size()) {
        const size_t end = lines.find('\n', from);
        fprintf(stderr, "modhost: warning: %s\n", lines.substr(from, end - from).c_str());
        if (end == std::string::npos) break;
        from = end + 1;
    }
    if (instance.BreachesDropped())
        fprintf(stderr, "modhost: warning: %zu more breaches not listed\n", instance.BreachesDropped());
}

// ---- the plan: the options checked against the plug-in's pins and the input files --------------

struct AudioInput {
    // Borrowed from the descriptions of Plan::probe, like the pin pointers in the structs below.
    const sehost::PinDescription* pin;
    std::string path;
    // 0 when the option named no channel; a named one counts from 1.
    int channel = 0;
    // On the heap, so the raw pointer captured by the block source does not depend on where the
    // vector keeps its elements.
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

// A --set option as written: parsed once the pins are known, timed once the rate is.
struct RawSetting {
    const sehost::PinDescription* pin;
    std::string value;
    double seconds = 0;
    std::string arg;
};

struct Setting {
    const sehost::PinDescription* pin;
    // May lie past the end of the render; ScheduleSettings skips such a setting.
    uint64_t clock;
    double volts;     // stream pins
    int16_t value;    // list pins
    // What the summary prints: the number as typed for a stream pin, the item's label for a list.
    std::string text;
};

// An output pin and the file it goes to.
using Target = std::pair<const sehost::PinDescription*, std::string>;

// Everything the render will do, known before any output exists.
struct Plan {
    // Declared before the probe because members are destroyed in reverse order: the object must go
    // before the library that holds its code.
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

// --in, --midi-in, --out, --midi-out and --set to their pins; each input pin taken once.
void ConnectPins(const Args& args, Plan* plan) {
    const sehost::Instance& probe = *plan->probe;
    // Inputs and outputs are tracked apart, by pin index. --set claims nothing, since one pin may
    // take several settings at different times.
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
        // A trailing :N is a channel only if digits alone follow the last colon and no file bears
        // the full name. So x.wav:2 means channel 2 of x.wav, unless a file called x.wav:2 exists,
        // and a path that ends in a colon stays a path.
        const size_t colon = rest.rfind(':');
        if (colon != std::string::npos && colon + 1 < rest.size() && !IsFile(rest) &&
            rest.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
            in.path = rest.substr(0, colon);
            in.channel = atoi(rest.c_str() + colon + 1);
            if (in.channel < 1) Throw(kExitUsage, "--in " + Quote(arg) + ": channels count from 1");
        }
        // Tested after the channel is cut off, since an argument like PIN=:2 leaves nothing in
        // front of the colon.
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
        // A MIDI input is refused here, so only the --in pins remain to be checked for a clash;
        // they must therefore be connected before this loop.
        if (s.pin->direction != DR_IN || (s.pin->datatype != DT_FSAMPLE && s.pin->datatype != DT_ENUM))
            Throw(kExitUsage, "--set: pin " + QuoteName(s.pin->name) + " is " + KindOf(*s.pin) +
                                  "; --set takes audio inputs (volts) and lists");
        for (const auto& in : plan->audio_in)
            if (in.pin == s.pin) Throw(kExitUsage, "--set: pin " + QuoteName(s.pin->name) + " already plays a file (--in)");
        s.value = rest;
        const size_t at = rest.rfind('@');
        if (at != std::string::npos) {
            s.value = rest.substr(0, at);
            if (!ParseNumber(rest.substr(at + 1), &s.seconds) || s.seconds < 0)
                Throw(kExitUsage, "--set " + Quote(arg) + ": " + Quote(rest.substr(at + 1)) + " is not a time in seconds");
        }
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
        // Checked apart from reading, so that an absent file and one that cannot be parsed end
        // with different exit statuses.
        if (!IsFile(in.path)) Throw(kExitNoFile, "cannot read " + in.path + ": no such file");
        if (!smf::Read(in.path, &in.file, &message)) Throw(kExitBadInput, in.path + ": " + message);
    }
    // With --rate given, the audio files have to match it. Otherwise the first audio file sets the
    // rate and the later ones must agree; rate_from remembers the source for the message. MIDI
    // files have no say.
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
    // Keeps the first match, so duplicates resolve to the earlier item in the list.
    for (const auto& it : raw.pin->list)
        if (it.label == raw.value) item = item ? item : &it;
    double number;
    // Compared as a double, so 2.5 matches no item instead of being cut down to 2.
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

// The --set values, parsed and put on the sample clock.
void TimeSettings(Plan* plan) {
    for (const auto& raw : plan->raw_sets) {
        // Needs the final rate, which is why settings stay raw until OpenInputs has run.
        Setting s{raw.pin, ClockOf(raw.seconds, plan->rate), 0.0, 0, raw.value};
        if (raw.pin->datatype == DT_FSAMPLE) {
            if (!ParseNumber(raw.value, &s.volts))
                Throw(kExitUsage, "--set " + Quote(raw.arg) + ": " + Quote(raw.value) + " is not a number of volts");
        } else {
            const sehost::ListItem& item = FindListItem(raw);
            s.value = int16_t(item.value);
            s.text = item.label;
        }
        plan->settings.push_back(s);
    }
    // Stable, so settings at the same clock keep their command-line order within each pin.
    // ScheduleSettings depends on the sorting when it looks ahead for a pin's next value.
    std::stable_sort(plan->settings.begin(), plan->settings.end(),
                     [](const Setting& a, const Setting& b) { return a.clock < b.clock; });
}

// --length, or the end of the longest input.
void FindLength(const Args& args, Plan* plan) {
    uint64_t length = 0;
    // Negative means no --length was given; 0 is a real length and yields an empty render.
    if (args.length >= 0) {
        length = ClockOf(args.length, plan->rate);
    } else {
        if (plan->audio_in.empty() && plan->midi_in.empty())
            Throw(kExitUsage, "nothing gives the render a length: name an input file or give --length");
        for (const auto& in : plan->audio_in) length = std::max(length, in.reader->Frames());
        // The + 1 makes the last event fall inside the render: at clock 48000 it asks for 48001
        // samples, as ScheduleMidiInputs drops whatever is at or past the length.
        for (size_t i = 0; i < plan->midi_in.size(); ++i)
            if (!plan->midi_in[i].file.events.empty())
                length = std::max(length, plan->maps[i].Clock(plan->midi_in[i].file.events.back().tick, plan->rate) + 1);
    }
    // Later casts of clocks to uint32_t rely on this limit.
    if (length > UINT32_MAX) Throw(kExitUsage, "the render would be longer than the host's 32-bit sample clock");
    plan->length = length;
}

// Every output file name: given, not an input, not named twice.
std::vector<std::string> OutputNames(const Args& args, const Plan& plan) {
    // The plug-in counts as an input, so that naming it as an output is refused too.
    std::vector<std::string> inputs{args.plugin};
    for (const auto& in : plan.audio_in) inputs.push_back(in.path);
    for (const auto& in : plan.midi_in) inputs.push_back(in.path);
    std::vector<std::string> targets;
    for (const auto& o : plan.outs) targets.push_back(o.second);
    for (const auto& o : plan.midi_outs) targets.push_back(o.second);
    if (!args.plot.empty()) targets.push_back(args.plot);
    // Runs parallel to targets: entry k is the resolved form of targets[k], so a name is compared
    // with the ones before it only.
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
    // The order matters: pins come from the loaded module, the rate from the opened files, setting
    // clocks from the rate, and the length from the readers and tempo maps. OutputNames is called
    // for its checks alone; its result is not used.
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
    // The writer is opened on this member's address, so the struct must not move afterwards; Run
    // therefore holds it by pointer.
    OutputFile file;
    AudioWriter writer;
    int row = -1;
};

struct MidiOutput {
    const sehost::PinDescription* pin;
    OutputFile file;
    int row = -1;
    // messages counts events written from the module, copied those taken over from the input
    // files, unwritable the words dropped as no MIDI.
    uint32_t messages = 0, copied = 0, unwritable = 0;
};

struct Run {
    // Reads the plan's length and rate, so the plan has to be complete before a Run is made.
    explicit Run(const Plan& plan) : plot(plan.length, plan.rate) {}
    std::vector<std::unique_ptr<AudioOutput>> audio_out;
    std::vector<std::unique_ptr<MidiOutput>> midi_out;
    OutputFile plot_file;
    bool plotting = false;
    std::unique_ptr<sehost::Instance> instance;
    Plot plot;
    // Filled unsorted by the Schedule functions; RunInstance sorts them before use.
    std::vector<uint64_t> marks;  // clocks at which something reaches the module, in order
    uint64_t slept = 0;
    double took = 0;  // seconds
};

void CreateOutputs(const Args& args, const Plan& plan, Run* run) {
    std::string message;
    // Files are created before the module runs, so an unwritable target shows up before time is
    // spent on the render.
    for (const auto& o : plan.outs) {
        auto out = std::make_unique<AudioOutput>();
        out->pin = o.first;
        if (!out->file.Create(o.second, &message)) Throw(kExitOutputFailed, message);
        // The start of the message picks the exit status, so rewording the writer's "cannot write"
        // would turn an output failure into a usage error.
        if (!out->writer.Open(&out->file, plan.rate, plan.format, &message))
            Throw(message.find("cannot write") == 0 ? kExitOutputFailed : kExitUsage, message);
        run->audio_out.push_back(std::move(out));
    }
    for (const auto& o : plan.midi_outs) {
        auto out = std::make_unique<MidiOutput>();
        out->pin = o.first;
        if (!out->file.Create(o.second, &message)) Throw(kExitOutputFailed, message);
        run->midi_out.push_back(std::move(out));
    }
    run->plotting = !args.plot.empty();
    if (run->plotting && !run->plot_file.Create(args.plot, &message)) Throw(kExitOutputFailed, message);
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
        // The callback captures a raw reader and a reference to the plot, so the plan and the run
        // must both last as long as the instance renders. Read is given no clock: it carries on
        // where the last call stopped, which relies on blocks being asked for in order.
        run->instance->SetBlockSource(PinOf(in.pin), 0, [reader, row, plotting, &plot](uint32_t clock, float* out, uint32_t count) {
            reader->Read(out, count);
            if (plotting) plot.AddSamples(row, clock, out, count);
        });
        plot.AddStatus(row, 0, ST_STREAMING);
        const uint64_t end = reader->Frames();
        // A file at least as long as the render never turns constant. One of 48000 samples in a
        // render of 96000 becomes 0.0 at 48000, and the mark there makes RunInstance end a stretch
        // at that clock.
        if (end < plan->length) {
            run->instance->SetValue(PinOf(in.pin), uint32_t(end), 0.0f);
            plot.AddConstant(row, end, plan->length, 0.0f);
            plot.AddStatus(row, end, ST_ONCE);
            run->marks.push_back(end);
        }
    }
}

void ScheduleSettings(const Plan& plan, Run* run) {
    Plot& plot = run->plot;
    const std::vector<Setting>& settings = plan.settings;
    std::map<const sehost::PinDescription*, int> set_rows;
    for (size_t i = 0; i < settings.size(); ++i) {
        const Setting& s = settings[i];
        // Drops settings that come too late, but lets one at clock 0 through even when the render
        // has no length.
        if (s.clock >= plan.length && s.clock > 0) continue;
        if (s.pin->datatype == DT_FSAMPLE) {
            run->instance->SetValue(PinOf(s.pin), uint32_t(s.clock), sehost::SampleFromVolts(s.volts));
            // One row per stream pin, however many settings it has; list pins get none.
            if (!set_rows.count(s.pin)) {
                set_rows[s.pin] = plot.AddStream(s.pin->name, false);
                // Before its first setting the pin holds its default.
                if (s.clock > 0) {
                    double volts = 0;
                    ParseNumber(s.pin->default_value.value_or("0"), &volts);
                    plot.AddConstant(set_rows[s.pin], 0, s.clock, sehost::SampleFromVolts(volts));
                    plot.AddStatus(set_rows[s.pin], 0, ST_ONCE);
                }
            }
            // The value holds until the next setting of the same pin, or to the end. Two settings
            // at one clock give the first an empty stretch, which AddConstant ignores; a next
            // clock past the end is clipped there.
            uint64_t until = plan.length;
            for (size_t k = i + 1; k < settings.size(); ++k)
                if (settings[k].pin == s.pin) {
                    until = settings[k].clock;
                    break;
                }
            plot.AddConstant(set_rows[s.pin], s.clock, until, sehost::SampleFromVolts(s.volts));
            plot.AddStatus(set_rows[s.pin], s.clock, ST_ONCE);
        } else {
            run->instance->SetListValue(PinOf(s.pin), uint32_t(s.clock), s.value);
        }
        run->marks.push_back(s.clock);
    }
}

// Each channel message at the sample clock of its tick; other events are counted.
void ScheduleMidiInputs(Plan* plan, Run* run) {
    for (size_t i = 0; i < plan->midi_in.size(); ++i) {
        auto& in = plan->midi_in[i];
        in.row = run->plot.AddMidi(in.pin->name, false);
        for (const smf::Event& e : in.file.events) {
            const uint64_t clock = plan->maps[i].Clock(e.tick, plan->rate);
            // Counted before the length is looked at, so others covers the whole file while
            // messages covers what was sent.
            if (e.kind != smf::Kind::Channel) {
                if (!(e.kind == smf::Kind::Meta && e.type == smf::kMetaEndOfTrack)) ++in.others;
                continue;
            }
            // Past this test the clock fits 32 bits, because FindLength has bounded the length.
            if (clock >= plan->length) continue;
            run->instance->SendMidi(PinOf(in.pin), uint32_t(clock), int32_t(smf::Word(e)));
            run->plot.AddMidiEvent(in.row, clock);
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
        // Samples are handed to the writer as they come, so the render is not gathered here first.
        // The captured o points to the heap object that run->audio_out owns.
        run->instance->SetOutputSink(PinOf(out->pin), [o, plotting, &plot](uint32_t clock, const float* s, uint32_t n) {
            o->writer.Write(s, n);
            if (plotting) plot.AddSamples(o->row, clock, s, n);
        });
    }
    // A MIDI output has no sink: the instance gathers what is sent, and WriteMidiOutput fetches it
    // after the run.
    for (auto& out : run->midi_out) out->row = plot.AddMidi(out->pin->name, true);
}

// Stretches end at every block boundary and at every clock at which something reaches the
// module, so a stretch without a process call is one it slept.
void RunInstance(const Args& args, const Plan& plan, Run* run) {
    sehost::Instance& instance = *run->instance;
    std::vector<uint64_t>& marks = run->marks;
    // Marks were added input by input, so they need not be in clock order yet, which the single
    // forward index next depends on.
    std::sort(marks.begin(), marks.end());
    const auto started = std::chrono::steady_clock::now();
    Progress progress(plan.length, plan.rate, !args.quiet);
    instance.Open();
    uint64_t clock = 0;
    size_t next = 0;
    // Record turns null when the object closes itself, which ends the loop early and is reported
    // after it.
    while (clock < plan.length && instance.Record()) {
        while (next < marks.size() && marks[next] <= clock) ++next;
        // The first block boundary after clock: from 1500 with blocks of 1024 it is 2048. A mark
        // at 1800 would stop the stretch there first. Both lie beyond clock, so each turn moves
        // forward.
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
    // The block source does not act on a read error, so it is looked for here. Throwing at this
    // point skips WriteFiles, so no output is renamed.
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

// The first MIDI input's division and tempo map, so its ticks come back as they went in;
// without one, a map whose ticks are samples where the division allows it.
void WriteMidiOutput(const Plan& plan, Run* run, MidiOutput* out) {
    smf::File file;
    file.format = 0;
    const uint32_t rate = plan.rate;
    // At 500000 microseconds a quarter note lasts half a second, so rate / 2 ticks make one tick
    // per sample: 48000 gives 24000. The division has 15 bits for this, so 96000, like an odd
    // rate, falls back to 960.
    const bool exact = rate % 2 == 0 && rate / 2 <= 0x7FFF;
    file.division = plan.midi_in.empty() ? uint16_t(exact ? rate / 2 : 960) : plan.midi_in[0].file.division;
    const smf::TempoMap map = plan.midi_in.empty() ? smf::TempoMap(file.division, 500000) : plan.maps[0];
    if (plan.midi_in.empty()) {
        smf::Event tempo;
        tempo.kind = smf::Kind::Meta;
        tempo.status = 0xFF;
        tempo.type = smf::kMetaTempo;
        tempo.data = {0x07, 0xA1, 0x20};  // 500000 microseconds per quarter note
        file.events.push_back(tempo);
    }
    for (const auto& in : plan.midi_in)
        for (const smf::Event& e : in.file.events)
            if (e.kind != smf::Kind::Channel && !(e.kind == smf::Kind::Meta && e.type == smf::kMetaEndOfTrack)) {
                file.events.push_back(e);
                ++out->copied;
            }
    for (const auto& m : run->instance->MidiOut()) {
        if (m.pin != PinOf(out->pin)) continue;
        smf::Event e;
        e.tick = map.TickAt(m.clock, rate);
        if (!smf::FromWord(uint32_t(m.message), &e)) {
            // Below F0 a word that FromWord refused is not a system message either, so nothing can
            // be stored for it; it is counted for the warning.
            if (uint8_t(m.message) < 0xF0) {
                ++out->unwritable;
                continue;
            }
            e.kind = smf::Kind::Sysex;  // a system message, stored as an F7 escape
            e.status = 0xF7;
            e.data = SystemBytes(uint32_t(m.message));
        }
        file.events.push_back(e);
        run->plot.AddMidiEvent(out->row, m.clock);
        ++out->messages;
    }
    if (!out->file.WriteAll(smf::Encode(file, map.TickAt(plan.length, rate))))
        Throw(kExitOutputFailed, "cannot write " + out->file.Target());
}

// Every output written in full, then each renamed to its name.
void WriteFiles(const Args& args, const Plan& plan, Run* run) {
    std::string message;
    for (auto& out : run->audio_out)
        if (!out->writer.Close(&message)) Throw(kExitOutputFailed, message);
    // Both this and the MIDI writing below add marks to the plot, so they must come before Svg.
    MarkOutputStatuses(run);
    for (auto& out : run->midi_out) WriteMidiOutput(plan, run, out.get());
    if (run->plotting) {
        const std::string svg =
            run->plot.Svg(plan.module + " - " + Seconds(plan.length, plan.rate) + " at " + std::to_string(plan.rate) + " Hz");
        if (!run->plot_file.WriteAll(std::vector<uint8_t>(svg.begin(), svg.end())))
            Throw(kExitOutputFailed, "cannot write " + args.plot);
    }
    // Renaming starts once all contents are written, so a failed write stops the command before
    // any output takes its final name.
    for (auto& out : run->audio_out)
        if (!out->file.Commit(true, &message)) Throw(kExitOutputFailed, message);
    for (auto& out : run->midi_out)
        if (!out->file.Commit(true, &message)) Throw(kExitOutputFailed, message);
    if (run->plotting && !run->plot_file.Commit(true, &message)) Throw(kExitOutputFailed, message);
}

// Goes to stderr while the summary goes to stdout, so the two can be redirected apart. Neither
// appears with --quiet.
void PrintWarnings(const Args& args, const Run& run) {
    ReportBreaches(*run.instance);
    for (const auto& out : run.audio_out)
        if (out->writer.NonFinite())
            fprintf(stderr, "modhost: warning: %s: %llu samples are NaN or infinite (left out of its levels)\n",
                    out->file.Target().c_str(), (unsigned long long)out->writer.NonFinite());
    for (const auto& out : run.audio_out)
        if (out->writer.Clipped())
            fprintf(stderr, "modhost: warning: %s: %llu samples clipped to full scale (%s)\n", out->file.Target().c_str(),
                    (unsigned long long)out->writer.Clipped(), args.format.c_str());
    for (const auto& out : run.midi_out)
        if (out->unwritable)
            fprintf(stderr, "modhost: warning: %s: %u words sent that are no MIDI message (low byte below 0x80) left out\n",
                    out->file.Target().c_str(), out->unwritable);
}

void PrintSummary(const Args& args, const Plan& plan, const Run& run) {
    const uint32_t rate = plan.rate;
    // The speed is render length over wall time, so 10 s done in 0.5 s prints 20x; a time of 0
    // prints 0x instead of dividing.
    printf("render: %s, %s at %u Hz (%llu samples, blocks of %u) in %.3f s (%.0fx real time)\n", plan.module.c_str(),
           Seconds(plan.length, rate).c_str(), rate, (unsigned long long)plan.length, args.block, run.took,
           run.took > 0 ? double(plan.length) / rate / run.took : 0.0);
    for (const auto& in : plan.audio_in)
        printf("  in       %-16s <- %s: %s\n", QuoteName(in.pin->name).c_str(), in.path.c_str(),
               Seconds(in.reader->Frames(), rate).c_str());
    for (const auto& s : plan.settings)
        printf("  set      %-16s  = %s at %s\n", QuoteName(s.pin->name).c_str(),
               s.pin->datatype == DT_FSAMPLE ? (s.text + " V").c_str() : s.text.c_str(), Seconds(s.clock, rate).c_str());
    for (const auto& in : plan.midi_in)
        printf("  midi-in  %-16s <- %s: %u messages sent, %u meta and sysex events\n", QuoteName(in.pin->name).c_str(),
               in.path.c_str(), in.messages, in.others);
    for (const auto& out : run.audio_out)
        printf("  out      %-16s -> %s: %s, peak %s, RMS %s\n", QuoteName(out->pin->name).c_str(),
               out->file.Target().c_str(), Seconds(out->writer.Frames(), rate).c_str(), Level(out->writer.Peak()).c_str(),
               Level(out->writer.Rms()).c_str());
    for (const auto& out : run.midi_out)
        printf("  midi-out %-16s -> %s: %u messages, %u meta and sysex events copied\n", QuoteName(out->pin->name).c_str(),
               out->file.Target().c_str(), out->messages, out->copied);
    if (run.plotting) printf("  plot -> %s\n", args.plot.c_str());
    printf("  the module slept %s of %s\n", Seconds(run.slept, rate).c_str(), Seconds(plan.length, rate).c_str());
}

// The plan is declared before the run, so the run and its callbacks are destroyed first. Sources,
// settings and sinks are all attached before RunInstance opens the module. Warnings and summary
// come last because they read counters that WriteFiles still changes.
int Render(const Args& args) {
    InstallCleanupOnSignal();
    Plan plan;
    MakePlan(args, &plan);
    Run run(plan);
    CreateOutputs(args, plan, &run);
    CreateInstance(args, plan, &run);
    ScheduleAudioInputs(&plan, &run);
    ScheduleSettings(plan, &run);
    ScheduleMidiInputs(&plan, &run);
    ConnectOutputs(&run);
    RunInstance(args, plan, &run);
    WriteFiles(args, plan, &run);
    if (args.quiet) return kExitOk;
    PrintWarnings(args, run);
    PrintSummary(args, plan, run);
    return kExitOk;
}

}  // namespace

void AddRenderCommand(CLI::App& app, int* status) {
    // Shared because the options write into its fields and the callback reads them after this
    // function has returned; the callback's copy keeps it alive.
    auto args = std::make_shared<Args>();
    auto* cmd = app.add_subcommand("render", "run a plug-in over audio and MIDI files, as the host would");
    cmd->add_option("PLUGIN", args->plugin, "the plug-in library (.so)")->required();
    auto repeatable = [&](const char* name, std::vector<std::string>& into, const char* help) {
        // Each use of the option takes exactly one value, so --in A=x.wav plugin.so does not
        // swallow the plug-in's name, and repeated uses add up instead of replacing one another.
        cmd->add_option(name, into, help)->type_size(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    };
    repeatable("--in", args->ins, "PIN=FILE[:CHANNEL]: play an audio file into an input stream pin");
    repeatable("--set", args->sets, "PIN=VALUE[@SECONDS]: volts for a stream pin, a label or value for a list");
    repeatable("--out", args->outs, "PIN=FILE: write an output stream pin (.wav, .aiff, .flac, ...)");
    repeatable("--midi-in", args->midi_ins, "PIN=FILE.mid: play a MIDI file into a MIDI input pin");
    repeatable("--midi-out", args->midi_outs, "PIN=FILE.mid: write what a MIDI output pin sends");
    // 0 cannot be typed, which leaves it free to mean not given; the same goes for negative values
    // of --length.
    cmd->add_option("--rate", args->rate, "sample rate (default: the input files' rate, else 48000)")
        ->check(CLI::Range(1u, 1000000u));
    // The lower limit matters, since RunInstance divides by the block size.
    cmd->add_option("--block", args->block, "block size in samples (default 1024)")->check(CLI::Range(1u, 1u << 20));
    cmd->add_option("--length", args->length, "seconds to render (default: the longest input)")
        ->check(CLI::Range(0.0, 1e7));
    cmd->add_option("--format", args->format, "output samples: float (default), pcm16, pcm24")
        ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
    cmd->add_option("--plot", args->plot, "FILE.svg: draw what the render did");
    cmd->add_flag("--quiet,-q", args->quiet, "print nothing but errors");
    cmd->callback([args, status] {
        // An empty message means the reason has already been printed, so only the status is passed
        // on.
        try {
            *status = Render(*args);
        } catch (const Error& e) {
            *status = e.message.empty() ? e.status : Fail(e.status, e.message);
        }
    });
}

}  // namespace modhost

// render/steps.h - the steps of modhost render and what each hands to the next: the options as
// given (Args), the plan they make with the plug-in's pins and the input files (plan.cpp), the
// run of one object through the stand-in host (run.cpp), the output files (files.cpp), the
// report and its summary (report.cpp), all in the child process that render.cpp starts. Only
// render/ includes it.
#ifndef MODHOST_RENDER_STEPS_H
#define MODHOST_RENDER_STEPS_H

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/core.h"
#include "files/files.h"
#include "render/picture/plot.h"

namespace modhost {
namespace render {

// ---- the options ------------------------------------------------------------------------------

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
    std::string plugins;      // a patch file's: the folder its libraries are in, or its own
    bool pin_options = false;  // --in, --set, --out, --midi-in, --midi-out, --rate, --block,
                               // --length or --expect given (not for a patch file)
    std::string expect;       // a reference folder to hold the outputs to (compare.h)
    bool refresh = false;     // write that reference from this render instead
    double tolerance = 0;     // largest difference of a sample from the reference (0: bit for bit)
    std::string expect_plot;  // where a mismatch is drawn
    bool debug = false;       // render in modhost's own process, for a debugger (no child)
    // Hidden, for the child processes: check the plan and name the outputs; or render into
    // these temporary files, one per output in the plan's order.
    bool child_plan = false, child_render = false;
    bool child_progress = false;  // the parent's stderr is a terminal: draw the progress bar there
    std::vector<std::string> child_temps;
};

// A failure with its exit status (and its one line, unless already printed); thrown inside
// render's own steps only, caught by the command.
struct Error {
    int status;
    std::string message;
};

[[noreturn]] inline void Throw(int status, const std::string& message) { throw Error{status, message}; }

inline std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// "1.250 s": a clock at `rate`, for the errors and the picture's title.
std::string Seconds(uint64_t clock, uint32_t rate);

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

// Loads the plug-in, checks every option against its pins and opens the inputs: everything the
// render will do, before any output exists. Throws Error.
void MakePlan(const Args& args, Plan* plan);
// The files the render writes, in the order the parent makes their temporary files: the audio
// outputs, the MIDI outputs, the picture.
std::vector<std::string> OutputNames(const Args& args, const Plan& plan);
// A pin that holds a number (DT_FLOAT, DT_INT, DT_BOOL) rather than a stream or a list.
bool IsValuePin(const sehost::PinDescription& d);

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

// A MIDI message an output sent, and a status the module announced for an output, at its clock.
struct MidiWord {
    uint64_t clock;
    int32_t pin;
    uint32_t word;
    bool operator==(const MidiWord& o) const { return clock == o.clock && pin == o.pin && word == o.word; }
};
struct StatusMark {
    uint64_t clock;
    int32_t pin;
    int32_t status;
    bool operator==(const StatusMark& o) const { return clock == o.clock && pin == o.pin && status == o.status; }
};

struct Run {
    // A render's own picture, or (a module of a patch) the patch's.
    Run(const Args& args, const Plan& plan, Plot* shared = nullptr)
        : own_plot(plan.length, plan.rate), plot(shared ? *shared : own_plot) {
        plot.SetScale(args.plot_scale == "each" ? Plot::Scale::Each : Plot::Scale::Common);
    }
    std::vector<std::unique_ptr<AudioOutput>> audio_out;
    std::vector<std::unique_ptr<MidiOutput>> midi_out;
    OutputFile plot_file;
    bool plotting = false;
    std::unique_ptr<sehost::Instance> owned;  // a render's object; a patch's belong to it
    sehost::Instance* instance = nullptr;     // the object the run drives
    Plot own_plot;
    Plot& plot;
    std::vector<uint64_t> marks;  // clocks at which something reaches the module, in order
    uint64_t slept = 0;
    std::vector<std::pair<uint64_t, uint64_t>> sleeps;  // the spans it slept, [from, to), merged
    double took = 0;  // seconds
    FILE* terminal = nullptr;  // for the progress bar, or null
};

// The pins found on the probe have the same indices on the render's object.
inline int32_t PinOf(const sehost::PinDescription* d) { return d->pin_index; }

// The object made, every input and setting scheduled at its clock, the outputs connected, and
// the whole length rendered. Throws Error.
void RunPlan(const Args& args, Plan* plan, Run* run);
// The steps a patch's modules share with a render, each on its own plan and run: the plug-in
// loaded with its probe, the options taken to its pins, the input files opened, the settings
// timed, the length found; the inputs and settings scheduled on run->instance and the outputs
// connected.
void LoadModule(const Args& args, Plan* plan);
void ConnectPins(const Args& args, Plan* plan);
void OpenInputs(const Args& args, Plan* plan);
void TimeSettings(Plan* plan);
void FindLength(const Args& args, Plan* plan);
void ScheduleAll(Plan* plan, Run* run);

// ---- the files ---------------------------------------------------------------------------------

// The outputs, into the temporary files the parent made for them (in OutputNames' order).
void OpenOutputs(const Args& args, const Plan& plan, Run* run);
// Of OpenOutputs: one plan's outputs into temps[*k], temps[*k + 1], ...; the picture into the
// last temporary file (and no more files than that).
void OpenPlanOutputs(const Plan& plan, const std::vector<std::string>& temps, size_t* k, Run* run);
bool OpenPlotFile(const Args& args, size_t* k, OutputFile* file);  // whether there is a picture
// The statuses an object sent for an output, each clock's status once, on the output's row.
void MarkStatuses(const sehost::Instance& object, int32_t pin, int row, Plot* plot);
// Every output written in full (the parent gives each its name).
void WriteFiles(const Args& args, const Plan& plan, Run* run);
// Of WriteFiles, for a patch's module: its outputs' statuses on their rows, its audio files
// closed, its MIDI files written (`map` the one MIDI input file's, or null: ticks of samples).
void WriteModuleFiles(const Plan& plan, const Plan* map, Run* run);

// ---- the report --------------------------------------------------------------------------------

// What the render did, as one JSON object (what --json prints).
nlohmann::json Result(const Args& args, const Plan& plan, const Run& run);
// The report for a person: the warnings on stderr, the summary on stdout.
void PrintWarnings(const nlohmann::json& report);
void PrintSummary(const nlohmann::json& report);
// Of the summary: the lines of the inputs, settings and outputs.
void PrintPins(const nlohmann::json& report);
// What --expect found (with -q too when it is a mismatch): "compare: ...".
void PrintComparison(const nlohmann::json& compare);

// ---- the answer --------------------------------------------------------------------------------

// The render child's answer (what Result made), field by field against the options and against
// the files the child wrote (`targets`, in OutputNames' order, and their temporary files
// `temps`), before any is kept. Throws Error (status 6) for a malformed one.
void CheckAnswer(const Args& args, const nlohmann::json& result, const std::vector<std::string>& targets,
                 const std::vector<std::string>& temps);

// ---- the command -------------------------------------------------------------------------------

// The children's work (the plan, the render), each ending the child; and the parent's.
[[noreturn]] void PlanInChild(const Args& args);
[[noreturn]] void RenderInChild(const Args& args);
int Render(const Args& args);

}  // namespace render
}  // namespace modhost

#endif  // MODHOST_RENDER_STEPS_H

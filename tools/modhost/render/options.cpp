// render/options.cpp - the options of modhost render, and the command that takes them.
#include <CLI/CLI.hpp>

#include "render/render.h"
#include "render/steps.h"

namespace modhost {

// Declares the render subcommand on the caller's app and ties each option to a field of one Args.
// Nothing is rendered here: CLI11 fills the fields and runs the range, membership and needs checks
// while it parses, then calls the callback. That callback works out the fields that depend on
// which options were given, enters a child mode if one was asked for, or else runs Render and
// leaves its result in *status. So args and status must still be valid when parsing happens, after
// this function has returned.
void AddRenderCommand(CLI::App& app, int* status) {
    using namespace render;
    // CLI11 keeps references to these fields and writes them during the parse. The callback's copy
    // of the shared_ptr keeps the Args alive until then.
    auto args = std::make_shared<Args>();
    auto* cmd = app.add_subcommand("render", "run a plug-in over audio and MIDI files, as the host would");
    cmd->add_option("PLUGIN", args->plugin,
                    "the plug-in library (.so on Linux, .dll on Windows), or a patch file (.json)")->required();
    // Each use of such an option takes exactly one value, so a PLUGIN written after "--in A=x.wav"
    // is not swallowed as a second value. TakeAll keeps every repeat, in order.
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
    // The sample rate is not known during the parse, so the text is read at rate 1, which makes
    // the count seconds. A CLI11 check returns an empty string to accept and a message to refuse.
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
    cmd->add_option("--plugins", args->plugins,
                    "DIR: with a patch file, the folder of the libraries it names (default: the patch file's)");
    auto* expect = cmd->add_option("--expect", args->expect,
                                   "DIR: hold every output to the reference in DIR (samples, MIDI, statuses, sleep)");
    cmd->add_flag("--refresh-expected", args->refresh, "write (or rewrite) the --expect reference from this render")
        ->needs(expect);
    cmd->add_option("--tolerance", args->tolerance,
                    "largest difference of a sample from the reference (default 0: bit for bit)")
        ->check(CLI::Range(0.0, 1e30))->needs(expect);
    cmd->add_option("--expect-plot", args->expect_plot,
                    "FILE.svg: where a mismatch is drawn (default: DIR's name and -mismatch.svg, here)")
        ->needs(expect);
    cmd->add_flag("--debug", args->debug,
                  "render in modhost's own process (no child, no sandbox) and first print the debugger's command "
                  "line that runs this render stopped in the plug-in");
    AddVerbosityFlags(cmd);  // -q: nothing but errors; -v: also the inputs left at their defaults
    cmd->add_flag("--json", args->json, "print the report as one JSON object instead of the summary and warnings");
    // The empty group keeps the internal options out of the help text; they still parse.
    cmd->add_flag("--child-plan", args->child_plan, "(internal) check the plan and name the outputs")->group("");
    cmd->add_flag("--child-render", args->child_render, "(internal) render into the --child-temp files")->group("");
    cmd->add_flag("--child-progress", args->child_progress, "(internal) draw the progress bar on the terminal")->group("");
    cmd->add_option("--child-temp", args->child_temps, "(internal) render into this temporary file")
        ->type_size(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->group("");
    cmd->callback([args, status, cmd] {
        // The options a patch file sets for itself. Counting uses rather than comparing values
        // means that an explicit "--block 1024" is noticed too, and ReadPatchFile then refuses it.
        for (const char* name : {"--in", "--set", "--out", "--midi-in", "--midi-out", "--rate", "--block", "--length", "--expect"})
            args->pin_options = args->pin_options || cmd->count(name) > 0;
        args->quiet = Quiet();
        // The child modes are looked at before Render and outside the try, so an Error from them
        // is not turned into a status here.
        if (args->child_plan) PlanInChild(*args);
        if (args->child_render) RenderInChild(*args);
        // An Error without a message gives only its status; one with a message goes through Fail,
        // whose return value becomes the status.
        try {
            *status = Render(*args);
        } catch (const Error& e) {
            *status = e.message.empty() ? e.status : Fail(e.status, e.message);
        }
    });
}

}  // namespace modhost

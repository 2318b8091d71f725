// render/files.cpp - the files of a render: its outputs opened into the parent's temporary
// files, and written in full once the run is done (audio, MIDI, the picture).
#include <set>

#include "render/steps.h"

namespace modhost {
namespace render {

namespace {

// The bytes of a system message word (low byte 0xF0-0xFF), as the length its status implies.
std::vector<uint8_t> SystemBytes(uint32_t word) {
    const uint8_t status = uint8_t(word);
    const int n = status == 0xF2 ? 3 : (status == 0xF1 || status == 0xF3) ? 2 : 1;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(word >> (8 * i)) & (i ? 0x7F : 0xFF));
    return bytes;
}

// The mixer, say, sends its output's status on every input's change, so the same status at
// the same clock may come many times: it is marked once.
void MarkOutputStatuses(Run* run) {
    for (auto& out : run->audio_out) MarkStatuses(*run->instance, PinOf(out->pin), out->row, &run->plot);
}

// One MIDI input: its division and tempo map, so its ticks come back as they went in. None or
// several: a map whose ticks are samples where there is one, and the inputs' events moved from
// their own ticks to the output's tick at the same clock (their tempo events, which the move
// takes into account, stay out).
// `from` is the plan whose MIDI input files are copied (a patch's module: the one with the
// patch's only MIDI input file, or none).
void WriteMidiOutput(const Plan& plan, const Plan* from, Run* run, MidiOutput* out) {
    smf::File file;
    file.format = 0;
    const uint32_t rate = plan.rate;
    const std::vector<MidiInput> none;
    const std::vector<MidiInput>& inputs = from ? from->midi_in : none;
    const bool own = inputs.size() == 1;
    uint32_t tempo = 500000;
    file.division = own ? inputs[0].file.division : smf::SampleDivision(rate, &tempo);
    const smf::TempoMap map = own ? from->maps[0] : smf::TempoMap(file.division, tempo);
    if (!own) file.events.push_back(smf::TempoEvent(tempo));
    for (size_t i = 0; i < inputs.size(); ++i)
        for (smf::Event e : inputs[i].file.events) {
            if (e.kind == smf::Kind::Channel || (e.kind == smf::Kind::Meta && e.type == smf::kMetaEndOfTrack)) continue;
            if (!own && e.kind == smf::Kind::Meta && e.type == smf::kMetaTempo) continue;
            if (!own) e.tick = map.TickAt(from->maps[i].Clock(e.tick, rate), rate);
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

void OpenFile(const std::vector<std::string>& temps, size_t* k, const std::string& target, OutputFile* file) {
    std::string message;
    if (*k >= temps.size()) Throw(kExitUsage, "a temporary file for each output, no more");
    if (!file->OpenMade(FromStartFolder(temps[*k]), target, &message)) Throw(kExitOutputFailed, message);
    ++*k;
}

}  // namespace

// The mixer, say, sends its output's status on every input's change, so the same status at
// the same clock may come many times: it is marked once.
void MarkStatuses(const sehost::Instance& object, int32_t pin, int row, Plot* plot) {
    std::set<std::pair<uint32_t, int32_t>> notices;
    for (const auto& notice : object.StatusOut())
        if (notice.pin == pin && notices.emplace(notice.clock, notice.status).second)
            plot->AddStatus(row, notice.clock, notice.status);
}

void OpenPlanOutputs(const Plan& plan, const std::vector<std::string>& temps, size_t* k, Run* run) {
    std::string message;
    for (const auto& o : plan.outs) {
        auto out = std::make_unique<AudioOutput>();
        out->pin = o.first;
        OpenFile(temps, k, o.second, &out->file);
        if (!out->writer.Open(&out->file, plan.rate, plan.format, &message))
            Throw(message.find("cannot write") == 0 ? kExitOutputFailed : kExitUsage, message);
        run->audio_out.push_back(std::move(out));
    }
    for (const auto& o : plan.midi_outs) {
        auto out = std::make_unique<MidiOutput>();
        out->pin = o.first;
        OpenFile(temps, k, o.second, &out->file);
        run->midi_out.push_back(std::move(out));
    }
}

bool OpenPlotFile(const Args& args, size_t* k, OutputFile* file) {
    if (!args.plot.empty()) OpenFile(args.child_temps, k, args.plot, file);
    if (*k != args.child_temps.size()) Throw(kExitUsage, "a temporary file for each output, no more");
    return !args.plot.empty();
}

void OpenOutputs(const Args& args, const Plan& plan, Run* run) {
    OutputNames(args, plan);
    size_t k = 0;
    OpenPlanOutputs(plan, args.child_temps, &k, run);
    run->plotting = OpenPlotFile(args, &k, &run->plot_file);
}

void WriteModuleFiles(const Plan& plan, const Plan* map, Run* run) {
    std::string message;
    for (auto& out : run->audio_out)
        if (!out->writer.Close(&message)) Throw(kExitOutputFailed, message);
    MarkOutputStatuses(run);
    for (auto& out : run->midi_out) WriteMidiOutput(plan, map, run, out.get());
}

void WriteFiles(const Args& args, const Plan& plan, Run* run) {
    WriteModuleFiles(plan, &plan, run);
    if (run->plotting) {
        const std::string svg =
            run->plot.Svg(plan.module + " - " + Seconds(plan.length, plan.rate) + " at " + std::to_string(plan.rate) + " Hz");
        if (!run->plot_file.WriteAll(std::vector<uint8_t>(svg.begin(), svg.end())))
            Throw(kExitOutputFailed, "cannot write " + args.plot);
    }
}

}  // namespace render
}  // namespace modhost

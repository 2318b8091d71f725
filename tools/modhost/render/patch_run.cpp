// render/patch_run.cpp - a patch file rendered: each module planned as a render plans its one
// plug-in (its pins, input files, settings), the modules made and connected in an
// sehost::Patch, the edges scheduled, the whole length run block by block with each module's
// sleep and time kept, and the outputs and the picture written.
#include <math.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "render/patch.h"
#include "render/progress.h"

namespace modhost {
namespace render {

using Json = nlohmann::json;

namespace {

// An output that connections take and no file: its row, and its levels for the report.
struct Connected {
    const sehost::PinDescription* pin;
    int row = -1;
    Levels levels;
    uint64_t messages = 0;
};

struct Module {
    const PatchModule* file;
    Args args;
    Plan plan;
    std::unique_ptr<Run> run;
    int group = -1;
    std::vector<std::unique_ptr<Connected>> connected;
    std::set<int32_t> fed;  // the input pins that connections feed
};

Json At(uint64_t clock, uint32_t rate) { return {{"clock", clock}, {"seconds", double(clock) / rate}}; }

class PatchRender {
public:
    explicit PatchRender(const Args& args) : m_args(args) { ReadPatchFile(args, &m_file); }
    Json Render() {
        PlanModules();
        TimeModules();
        BuildPatch();
        Schedule();
        RunAll();
        WriteAll();
        return Result();
    }

private:
    // A failure of one module's step, said with the module's name.
    template <typename Step>
    void InModule(const Module& m, Step step) {
        try {
            step();
        } catch (const Error& e) {
            throw Error{e.status, e.message.empty() ? "" : m_file.path + ": module " + Quote(m.file->name) + ": " + e.message};
        }
    }
    const std::string& Name(size_t k) const { return m_modules[k]->file->name; }
    std::string PinName(size_t k, int32_t pin) const { return m_patch->Object(k).Pin(pin)->name; }

    void PlanModules();
    void TimeModules();
    void CheckOutputNames();
    void BuildPatch();
    void Schedule();
    void AddConnectedOutputs(size_t k);
    void RunAll();
    void WriteAll();
    Json ModuleResult(size_t k) const;
    Json Result() const;

    Args m_args;
    PatchFile m_file;
    std::vector<std::unique_ptr<Module>> m_modules;  // their libraries outlive the patch
    uint32_t m_rate = 0;
    uint64_t m_length = 0;
    std::unique_ptr<Plot> m_plot;
    OutputFile m_plot_file;
    bool m_plotting = false;
    std::unique_ptr<sehost::Patch> m_patch;
    uint64_t m_ticks = 0;
    double m_took = 0;
};

// Each module's plug-in and probe, its options on its pins, its input files.
void PatchRender::PlanModules() {
    for (const PatchModule& pm : m_file.modules) {
        auto m = std::make_unique<Module>();
        m->file = &pm;
        m->args = pm.args;
        m->args.plugin = FromStartFolder(pm.args.plugin);  // a module loaded before may change the folder
        m->args.rate = m_file.rate;
        m->args.block = m_file.block;
        m->args.length = m_file.length;
        InModule(*m, [&] {
            LoadModule(m->args, &m->plan);
            ConnectPins(m->args, &m->plan);
            OpenInputs(m->args, &m->plan);
        });
        m_modules.push_back(std::move(m));
    }
}

// The patch's rate (the file's, else the first audio input's, else 48000) for every module,
// its settings on that clock, and the length (the file's, else the longest input's).
void PatchRender::TimeModules() {
    m_rate = m_file.rate;
    std::string from = "the patch's \"rate\"";
    for (const auto& m : m_modules)
        if (!m_rate && !m->plan.audio_in.empty()) {
            m_rate = m->plan.rate;
            from = m->plan.audio_in[0].path;
        }
    if (!m_rate) m_rate = 48000;
    for (const auto& m : m_modules)
        for (const auto& in : m->plan.audio_in)
            if (in.reader->Rate() != m_rate)
                Throw(kExitBadInput, m_file.path + ": module " + Quote(m->file->name) + ": " + in.path + " is at " +
                                         std::to_string(in.reader->Rate()) + " Hz but the patch runs at " +
                                         std::to_string(m_rate) + " Hz (" + from + "); render does not resample");
    bool timed = !m_file.length.empty();
    if (timed) ParseTime(m_file.length, m_rate, &m_length);
    for (const auto& m : m_modules) {
        m->plan.rate = m_rate;
        m->plan.format = m_args.format == "pcm16"   ? SampleFormat::Pcm16
                         : m_args.format == "pcm24" ? SampleFormat::Pcm24
                                                    : SampleFormat::Float;
        InModule(*m, [&] {
            TimeSettings(&m->plan);
            if (!timed && !(m->plan.audio_in.empty() && m->plan.midi_in.empty())) {
                FindLength(m->args, &m->plan);
                m_length = std::max(m_length, m->plan.length);
            }
        });
    }
    if (!timed && m_length == 0 && std::all_of(m_modules.begin(), m_modules.end(), [](const auto& m) {
            return m->plan.audio_in.empty() && m->plan.midi_in.empty();
        }))
        Throw(kExitUsage, m_file.path + ": nothing gives the patch a length: name an input file or give \"length\"");
    if (m_length > UINT32_MAX) Throw(kExitUsage, m_file.path + ": the render would be longer than the host's 32-bit sample clock");
    for (const auto& m : m_modules) m->plan.length = m_length;
    CheckOutputNames();
}

// No output is an input, the patch file or another output, over all the modules.
void PatchRender::CheckOutputNames() {
    Plan all;
    for (const auto& m : m_modules) {
        for (const auto& in : m->plan.audio_in) all.audio_in.push_back({in.pin, in.path, 0, nullptr, -1});
        for (const auto& in : m->plan.midi_in) all.midi_in.push_back({in.pin, in.path, {}, -1, 0, 0});
        all.outs.insert(all.outs.end(), m->plan.outs.begin(), m->plan.outs.end());
        all.midi_outs.insert(all.midi_outs.end(), m->plan.midi_outs.begin(), m->plan.midi_outs.end());
    }
    OutputNames(m_args, all);
}

// The objects made in the patch and connected; a stream input a connection feeds takes no
// file or setting.
void PatchRender::BuildPatch() {
    sehost::PatchOptions options;
    options.sample_rate = float(m_rate);
    options.block_size = int32_t(m_file.block);
    options.object.capture_output = false;
    options.object.record_calls = false;
    options.object.time_calls = true;
    m_patch = std::make_unique<sehost::Patch>(options);
    std::string message;
    for (const auto& m : m_modules)
        if (!m_patch->Add(m->file->name, *m->plan.library, &message)) Throw(kExitPluginFailed, m_file.path + ": " + message);
    for (size_t k = 0; k < m_file.connections.size(); ++k) {
        const PatchConnection& c = m_file.connections[k];
        if (!m_patch->Connect(c.from, c.output, c.to, c.input, &message))
            Throw(kExitUsage, m_file.path + ": connections[" + std::to_string(k) + "]: " + message);
    }
    for (const sehost::Connection& c : m_patch->Connections()) m_modules[c.to]->fed.insert(c.input);
    for (const auto& m : m_modules) {
        std::set<const sehost::PinDescription*> given;
        for (const auto& in : m->plan.audio_in) given.insert(in.pin);
        for (const auto& s : m->plan.settings) given.insert(s.pin);
        for (const sehost::PinDescription* d : given)
            if (m->fed.count(d->pin_index))
                Throw(kExitUsage, m_file.path + ": module " + Quote(m->file->name) + ": input " + Quote(d->name) +
                                      " listens to a connection; it takes no file or setting as well");
    }
}

// Each module's outputs into the temporary files, then its rows in its group: its edges and
// settings scheduled as a render schedules them, and the outputs connections take.
void PatchRender::Schedule() {
    m_plot = std::make_unique<Plot>(m_length, m_rate);
    size_t file = 0;
    for (size_t k = 0; k < m_modules.size(); ++k) {
        Module& m = *m_modules[k];
        m.run = std::make_unique<Run>(m.args, m.plan, m_plot.get());
        m.run->instance = &m_patch->Object(k);
        OpenPlanOutputs(m.plan, m_args.child_temps, &file, m.run.get());
    }
    m_plotting = OpenPlotFile(m_args, &file, &m_plot_file);
    for (size_t k = 0; k < m_modules.size(); ++k) {
        Module& m = *m_modules[k];
        std::string caption = m.file->library;
        for (const sehost::Connection& c : m_patch->Connections())
            if (c.to == k)
                caption += (caption.size() == m.file->library.size() ? ": " : "; ") + PinName(k, c.input) + " <- " +
                           Quote(Name(c.from)) + " " + Quote(PinName(c.from, c.output));
        m.group = m_plot->AddGroup(Name(k), Name(k), caption);
        m_plot->SetGroup(m.group);
        m.run->plotting = m_plotting;
        ScheduleAll(&m.plan, m.run.get());
        AddConnectedOutputs(k);
    }
}

// Rows for the outputs that connections take and no file; every output row notes where it goes.
void PatchRender::AddConnectedOutputs(size_t k) {
    Module& m = *m_modules[k];
    std::map<int32_t, std::vector<std::string>> notes;
    for (const sehost::Connection& c : m_patch->Connections())
        if (c.from == k) notes[c.output].push_back("-> " + Quote(Name(c.to)) + " " + Quote(PinName(c.to, c.input)));
    for (const auto& [pin, lines] : notes) {
        const sehost::PinDescription* d = m.run->instance->Pin(pin);
        int row = -1;
        for (auto& out : m.run->audio_out)
            if (PinOf(out->pin) == pin) row = out->row;
        for (auto& out : m.run->midi_out)
            if (PinOf(out->pin) == pin) row = out->row;
        if (row < 0) {
            auto c = std::make_unique<Connected>();
            c->pin = d;
            Connected* e = c.get();
            if (d->datatype == DT_FSAMPLE) {
                e->row = row = m_plot->AddStream(d->name, true);
                Plot* plot = m_plot.get();
                const bool plotting = m_plotting;
                m.run->instance->SetOutputSink(pin, [e, plot, plotting](uint32_t clock, const float* s, uint32_t n) {
                    e->levels.Add(s, n);
                    if (plotting) plot->AddSamples(e->row, clock, s, n);
                });
            } else {
                e->row = row = m_plot->AddMidi(d->name, true);
            }
            m.connected.push_back(std::move(c));
        }
        m_plot->AddNotes(row, lines);
    }
}

// Stretches end at every block boundary and at every clock at which an edge reaches a module.
// A module that slept part of a stretch slept its end when it fell asleep in it, its start
// when it woke in it.
void PatchRender::RunAll() {
    std::vector<uint64_t> marks;
    for (const auto& m : m_modules) marks.insert(marks.end(), m->run->marks.begin(), m->run->marks.end());
    std::sort(marks.begin(), marks.end());
    std::string message;
    if (!m_patch->Open(&message)) Throw(kExitUsage, m_file.path + ": " + message);
    std::vector<int> order;
    for (size_t k : m_patch->Order()) order.push_back(m_modules[k]->group);
    m_plot->OrderGroups(order);

    FILE* terminal = m_args.child_progress ? Progress::OpenTerminal() : nullptr;
    Progress progress(m_length, m_rate, terminal != nullptr, terminal);
    const size_t n = m_modules.size();
    std::vector<uint64_t> slept(n);
    std::vector<bool> asleep(n);
    const auto started = std::chrono::steady_clock::now();
    const uint64_t t0 = __rdtsc();
    uint64_t clock = 0;
    size_t next = 0;
    const uint64_t block = m_file.block;
    while (clock < m_length) {
        while (next < marks.size() && marks[next] <= clock) ++next;
        uint64_t stop = std::min<uint64_t>(m_length, (clock / block + 1) * block);
        if (next < marks.size()) stop = std::min(stop, marks[next]);
        for (size_t k = 0; k < n; ++k) {
            slept[k] = m_patch->Object(k).SleptSamples();
            asleep[k] = m_patch->Object(k).Asleep();
        }
        m_patch->Run(uint32_t(stop - clock));
        for (size_t k = 0; k < n; ++k) {
            const sehost::Instance& object = m_patch->Object(k);
            const uint64_t d = std::min(stop - clock, object.SleptSamples() - slept[k]);
            if (!d) continue;
            const bool head = asleep[k] && !object.Asleep();
            m_plot->AddSleep(head ? clock : stop - d, head ? clock + d : stop, m_modules[k]->group);
        }
        clock = stop;
        progress.Update(clock);
    }
    m_ticks = __rdtsc() - t0;
    progress.Finish();
    m_took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (size_t k = 0; k < n; ++k) {
        Module& m = *m_modules[k];
        m.run->took = m_took;
        m.run->slept = m_patch->Object(k).SleptSamples();
        if (!m_patch->Object(k).Record())
            Throw(kExitPluginFailed, m_file.path + ": module " + Quote(Name(k)) + ": the object closed itself during the render");
        for (const auto& in : m.plan.audio_in)
            if (in.reader->Failed() && in.reader->Frames() > 0 && std::min<uint64_t>(m_length, in.reader->Frames()) > 0)
                Throw(kExitBadInput, in.path + " ended before the " + std::to_string(in.reader->Frames()) +
                                         " samples its header promised (truncated?)");
    }
}

// Every module's files and rows; the MIDI outputs keep the division and tempo map of the
// patch's MIDI input file where it has one, else their ticks are samples.
void PatchRender::WriteAll() {
    const Plan* map = nullptr;
    size_t midi_files = 0;
    for (const auto& m : m_modules)
        if (!m->plan.midi_in.empty()) map = &m->plan, midi_files += m->plan.midi_in.size();
    if (midi_files != 1) map = nullptr;
    for (auto& m : m_modules) {
        WriteModuleFiles(m->plan, map, m->run.get());
        for (auto& c : m->connected) {
            if (c->pin->datatype == DT_FSAMPLE) {
                MarkStatuses(*m->run->instance, c->pin->pin_index, c->row, m_plot.get());
                continue;
            }
            for (const auto& sent : m->run->instance->MidiOut())
                if (sent.pin == c->pin->pin_index) m_plot->AddMidiEvent(c->row, sent.clock, uint32_t(sent.message)), ++c->messages;
        }
    }
    if (!m_plotting) return;
    const size_t slash = m_file.path.find_last_of("/\\");
    const std::string title = m_file.path.substr(slash == std::string::npos ? 0 : slash + 1) + " - " +
                              Seconds(m_length, m_rate) + " at " + std::to_string(m_rate) + " Hz";
    const std::string svg = m_plot->Svg(title);
    if (!m_plot_file.WriteAll(std::vector<uint8_t>(svg.begin(), svg.end())))
        Throw(kExitOutputFailed, "cannot write " + m_args.plot);
}

// A module's report as a render's (its picture is the patch's), with its place in the run
// order, its share of the time, and its connections.
Json PatchRender::ModuleResult(size_t k) const {
    const Module& m = *m_modules[k];
    Json j = render::Result(m.args, m.plan, *m.run);
    j["plot"] = nullptr;
    j["name"] = Name(k);
    j["library"] = m.file->library;
    j["order"] = std::find(m_patch->Order().begin(), m_patch->Order().end(), k) - m_patch->Order().begin();
    j["share"] = m_ticks ? double(m_patch->Object(k).CallTicks()) / double(m_ticks) : 0.0;
    Json defaults = Json::array();
    for (const Json& d : j["defaults"]) {
        bool fed = false;
        for (int32_t pin : m.fed) fed = fed || PinName(k, pin) == d["pin"];
        if (!fed) defaults.push_back(d);
    }
    j["defaults"] = defaults;
    Json from = Json::array(), to = Json::array();
    for (const sehost::Connection& c : m_patch->Connections()) {
        if (c.to == k) from.push_back({{"pin", PinName(k, c.input)}, {"from", Name(c.from)}, {"output", PinName(c.from, c.output)}});
        if (c.from == k) to.push_back({{"pin", PinName(k, c.output)}, {"to", Name(c.to)}, {"input", PinName(c.to, c.input)}});
    }
    j["connected_inputs"] = from;
    j["connections_out"] = to;
    Json outs = Json::array();
    for (const auto& c : m.connected) {
        if (c->pin->datatype != DT_FSAMPLE) {
            outs.push_back({{"pin", c->pin->name}, {"type", "midi"}, {"messages", c->messages}});
            continue;
        }
        const Levels& l = c->levels;
        auto db = [](double v) { return v > 0 ? Json(20 * log10(v)) : Json(nullptr); };
        outs.push_back({{"pin", c->pin->name}, {"type", "audio"}, {"length", At(l.Frames(), m_rate)}, {"peak", l.Peak()},
                        {"peak_dbfs", db(l.Peak())}, {"rms", l.Rms()}, {"rms_dbfs", db(l.Rms())},
                        {"nonfinite", l.NonFinite()}, {"silent", l.Peak() == 0 && l.NonFinite() == 0}});
    }
    j["connected_outputs"] = outs;
    return j;
}

Json PatchRender::Result() const {
    Json modules = Json::array();
    double shares = 0;
    for (size_t k : m_patch->Order()) {
        modules.push_back(ModuleResult(k));
        shares += modules.back()["share"].get<double>();
    }
    Json connections = Json::array();
    for (const sehost::Connection& c : m_patch->Connections())
        connections.push_back({{"from", Name(c.from)}, {"output", PinName(c.from, c.output)}, {"to", Name(c.to)},
                               {"input", PinName(c.to, c.input)}});
    return {{"patch", m_file.path}, {"rate", m_rate}, {"block", m_file.block}, {"length", At(m_length, m_rate)},
            {"took", m_took}, {"modules_share", shares}, {"modules", modules},
            {"connections", connections}, {"plot", m_plotting ? Json(m_args.plot) : Json(nullptr)}};
}

}  // namespace

Json RenderPatch(const Args& args) {
    PatchRender render(args);
    return render.Render();
}

}  // namespace render
}  // namespace modhost

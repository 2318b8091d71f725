// render/run.cpp - the run of a render: one object of the plug-in, every input and setting
// reaching it at its clock, its outputs connected, and the whole length rendered through the
// stand-in host as the host would drive it.
#include <algorithm>
#include <chrono>
#include <map>

#include "render/progress.h"
#include "render/steps.h"

namespace modhost {
namespace render {

namespace {

void CreateInstance(const Args& args, const Plan& plan, Run* run) {
    sehost::InstanceOptions options;
    options.sample_rate = float(plan.rate);
    options.block_size = int32_t(args.block);
    options.capture_output = !args.expect.empty();  // every output stream, for the reference
    options.record_calls = false;
    std::string message;
    run->instance = sehost::Instance::Create(*plan.library, options, &message);
    if (!run->instance) Throw(kExitPluginFailed, args.plugin + ": " + message);
}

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
            if (!run->sleeps.empty() && run->sleeps.back().second == clock) run->sleeps.back().second = stop;
            else run->sleeps.emplace_back(clock, stop);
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

}  // namespace

void RunPlan(const Args& args, Plan* plan, Run* run) {
    CreateInstance(args, *plan, run);
    ScheduleAudioInputs(plan, run);
    ScheduleSettings(*plan, run);
    ScheduleMidiInputs(plan, run);
    ConnectOutputs(run);
    RunInstance(args, *plan, run);
}

}  // namespace render
}  // namespace modhost

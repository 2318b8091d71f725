// bench/measure.cpp - the measurement itself, in the child: an object run through the stand-in
// host, its calls timed by the host's steady clock, and the figures of what they cost.
//
// The host reads the clock just before and just after each process call and event delivery
// (InstanceOptions::call_timed) and nothing else is timed: filling the inputs, queueing the MIDI
// and the host's own work between the calls stay outside. The durations go into arrays reserved
// before the run, so that nothing of the measurement allocates while the object runs.
#include <math.h>

#include <algorithm>
#include <stdexcept>

#include "bench/measure.h"

namespace modhost {
namespace bench {

namespace {

// What the host's clock hands the measurement, call by call.
struct Recorder {
    Timings* timings = nullptr;
    uint64_t block = 0;  // the measured block now running
    bool on = false;     // false during the warm-up

    static void Timed(void* context, const SEEvent* event, uint32_t, uint64_t before, uint64_t after) {
        Recorder& r = *static_cast<Recorder*>(context);
        if (!r.on) return;
        Timings& t = *r.timings;
        const uint64_t ticks = after - before;
        std::vector<uint64_t>& into = event ? t.events : t.process;
        if (into.size() < into.capacity()) into.push_back(ticks);  // reserved: never reallocates
        ++(event ? t.event_calls : t.process_calls);
        t.blocks[r.block] += ticks;
        t.last_called = int64_t(r.block);
    }
};

// Full-scale noise in [-1, 1), a sequence of its own for each pin, the same in every run.
float Noise(int32_t pin, uint32_t clock) {
    uint32_t x = clock * 0x9E3779B9u ^ uint32_t(pin + 1) * 0x85EBCA6Bu;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return float(int32_t(x)) * (1.0f / 2147483648.0f);
}

// The MIDI message of the n-th block since the object opened: a note-on, then its note-off in
// the next block, the notes going round the 16 channels and over four octaves.
int32_t MidiOfBlock(uint64_t n) {
    const uint32_t note = uint32_t(n / 2), channel = note % 16, key = 36 + (note / 16) % 48;
    return n % 2 == 0 ? int32_t(0x90u | channel | key << 8 | 100u << 16) : int32_t(0x80u | channel | key << 8 | 64u << 16);
}

double TicksToUs(double ticks) { return ticks * 1e6 / double(sehost::SteadyTicksPerSecond()); }

double BudgetUs(const Options& o) { return double(o.block) * 1e6 / double(o.rate); }

sehost::InstanceOptions HostOptions(const Options& o) {
    sehost::InstanceOptions io;
    io.sample_rate = float(o.rate);
    io.block_size = int32_t(o.block);
    // As in the benchmarks: no records kept, no poisoned outputs.
    io.record_calls = false;
    io.capture_output = false;
    io.keep_sent = false;
    io.poison_outputs = false;
    return io;
}

// The list's values, its default first, each once, at most kMaxCandidates.
void ListCandidates(const sehost::PinDescription& d, Setting* s) {
    const double fallback = d.list.empty() ? 0.0 : double(d.list.front().value);
    const double def = d.default_value ? sehost::DefaultNumber(d.default_value) : fallback;
    auto add = [&](double value) {
        if (s->values.size() >= kMaxCandidates || std::find(s->values.begin(), s->values.end(), value) != s->values.end())
            return;
        std::string label;
        for (const auto& item : d.list)
            if (double(item.value) == value && label.empty()) label = item.label;
        if (label.empty()) return;  // a default that is none of the list's values
        s->values.push_back(value);
        s->labels.push_back(label);
    };
    add(def);
    for (const auto& item : d.list) add(double(item.value));
}

// A value pin's values: a bool's two; a float's or an integer's default, 0, 1, 10 and 100.
void ValueCandidates(const sehost::PinDescription& d, Setting* s) {
    const double def = sehost::DefaultNumber(d.default_value);
    std::vector<double> all = d.datatype == DT_BOOL ? std::vector<double>{def != 0 ? 1.0 : 0.0, def != 0 ? 0.0 : 1.0}
                                                    : std::vector<double>{def, 0, 1, 10, 100};
    if (d.datatype == DT_INT) all[0] = trunc(def);
    for (double v : all)
        if (std::find(s->values.begin(), s->values.end(), v) == s->values.end()) s->values.push_back(v);
}

// Each stream input streams, each MIDI input gets its message, for one block.
void RunBlockAwake(sehost::Instance& object, const Options& o, const Feed& feed, uint64_t* n) {
    for (int32_t pin : feed.midi) object.SendMidi(pin, object.Clock(), MidiOfBlock(*n));
    object.Run(o.block);
    ++*n;
}

}  // namespace

Feed FeedFor(const std::vector<sehost::PinDescription>& pins) {
    Feed feed;
    for (const sehost::PinDescription& d : pins) {
        if (d.pin_index < 0 || d.direction != DR_IN) continue;
        Setting s;
        s.pin = d.pin_index;
        s.name = d.name;
        s.datatype = d.datatype;
        switch (d.datatype) {
            case DT_FSAMPLE:
                feed.streams.push_back(d.pin_index);
                feed.settled.push_back(sehost::SampleFromVolts(sehost::DefaultNumber(d.default_value)));
                continue;
            case DT_MIDI: feed.midi.push_back(d.pin_index); continue;
            case DT_ENUM: ListCandidates(d, &s); break;
            case DT_BOOL:
            case DT_FLOAT:
            case DT_INT: ValueCandidates(d, &s); break;
            default: continue;
        }
        if (!s.values.empty()) feed.settings.push_back(s);
    }
    return feed;
}

Timings RunObject(const sehost::Library& library, const Options& o, const Feed& feed, State state, uint64_t warmup,
                  uint64_t blocks) {
    Recorder recorder;
    sehost::InstanceOptions io = HostOptions(o);
    io.call_timed = &Recorder::Timed;
    io.call_timed_context = &recorder;
    std::string message;
    std::unique_ptr<sehost::Instance> object = sehost::Instance::Create(library, io, &message);
    if (!object) throw std::runtime_error(message);
    for (const Setting& s : feed.settings) object->SetPinValue(s.pin, 0, s.values[s.chosen], false);
    for (int32_t pin : feed.streams)
        object->SetBlockSource(pin, 0, [pin](uint32_t clock, float* out, uint32_t count) {
            for (uint32_t k = 0; k < count; ++k) out[k] = Noise(pin, clock + k);
        });
    Step("MD_OPEN");
    object->Open();

    Timings t;
    t.process.reserve(size_t(blocks) * 2);
    t.events.reserve(size_t(blocks) * feed.midi.size() + feed.streams.size() + feed.settings.size() + 64);
    t.blocks.assign(size_t(blocks), 0);
    recorder.timings = &t;
    uint64_t n = 0;  // blocks since MD_OPEN
    const char* name = state == State::kAwake ? "awake" : "asleep";
    Step(std::string(name) + ": the warm-up, " + std::to_string(warmup) + " blocks");
    for (uint64_t b = 0; b < warmup && object->IsOpen(); ++b) RunBlockAwake(*object, o, feed, &n);
    if (state == State::kAsleep)
        for (size_t i = 0; i < feed.streams.size(); ++i) object->SetValue(feed.streams[i], object->Clock(), feed.settled[i]);
    Step(std::string(name) + ": " + std::to_string(blocks) + " measured blocks");
    recorder.on = true;
    for (uint64_t b = 0; b < blocks && object->IsOpen(); ++b) {
        recorder.block = b;
        if (state == State::kAwake) RunBlockAwake(*object, o, feed, &n);
        else object->Run(o.block);
    }
    recorder.on = false;
    Step("MD_CLOSE");
    object.reset();
    return t;
}

Json Figures(const std::vector<uint64_t>& ticks, uint64_t count, const Options& o) {
    Json j = {{"calls", count}};
    if (ticks.empty()) {
        j["us"] = nullptr;
        j["share"] = nullptr;
        return j;
    }
    std::vector<uint64_t> v = ticks;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    double sum = 0;
    for (uint64_t x : v) sum += double(x);
    const double median = n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2;
    const size_t p99 = size_t(ceil(0.99 * double(n))) - 1;  // nearest rank
    const Json us = {{"min", TicksToUs(double(v.front()))}, {"median", TicksToUs(median)},
                     {"p99", TicksToUs(double(v[p99]))},    {"max", TicksToUs(double(v.back()))},
                     {"mean", TicksToUs(sum / double(n))}};
    Json share = Json::object();
    for (const auto& [key, value] : us.items()) share[key] = value.get<double>() / BudgetUs(o);
    j["us"] = us;
    j["share"] = share;
    if (n < count) j["kept"] = n;  // the figures are of the first `kept` calls
    return j;
}

double TrimmedMeanUs(std::vector<uint64_t> ticks) {
    if (ticks.empty()) return 0;
    std::sort(ticks.begin(), ticks.end());
    const size_t keep = std::max<size_t>(1, ticks.size() - ticks.size() / 100);
    double sum = 0;
    for (size_t i = 0; i < keep; ++i) sum += double(ticks[i]);
    return TicksToUs(sum / double(keep));
}

namespace {

// The clock itself: how fine its ticks are, and what an empty span between two readings costs
// (it is part of every figure).
Json ClockJson() {
    std::vector<uint64_t> empty(1001);
    for (uint64_t& e : empty) {
        const uint64_t before = sehost::SteadyTicks();
        e = sehost::SteadyTicks() - before;
    }
    std::sort(empty.begin(), empty.end());
#ifdef _WIN32
    const char* name = "QueryPerformanceCounter";
#else
    const char* name = "CLOCK_MONOTONIC";
#endif
    return {{"name", name}, {"tick_us", TicksToUs(1)}, {"empty_span_us", TicksToUs(double(empty[empty.size() / 2]))}};
}

Json StateJson(const Timings& t, const Options& o, uint64_t blocks) {
    return {{"blocks", blocks},
            {"process", Figures(t.process, t.process_calls, o)},
            {"events", Figures(t.events, t.event_calls, o)},
            {"block", Figures(t.blocks, t.blocks.size(), o)},
            {"last_called_block", t.last_called < 0 ? Json(nullptr) : Json(t.last_called)}};
}

}  // namespace

Json Measure(const sehost::Library& library, const Options& o) {
    Step("makeModule(0, 1) and the pin descriptions");
    std::string message;
    Feed feed;
    {
        std::unique_ptr<sehost::Instance> object = sehost::Instance::Create(library, HostOptions(o), &message);
        if (!object) throw std::runtime_error(message);
        feed = FeedFor(object->Descriptions());
    }
    const sehost::ModuleInfo info = sehost::ReadModuleInfo(library, 0);
    Json doc = DocumentStamp(kBenchSchemaVersion);
    doc["plugin"] = library.Path();
    doc["name"] = info.name;
    doc["id"] = info.id;
    doc["rate"] = o.rate;
    doc["block"] = o.block;
    doc["budget_us"] = BudgetUs(o);
    doc["blocks"] = o.blocks;
    doc["warmup"] = o.warmup;
    doc["clock"] = ClockJson();
    doc["inputs"] = {{"streams", feed.streams.size()}, {"midi", feed.midi.size()}, {"settings", feed.settings.size()}};
    const Json& clock = doc["clock"];
    doc["busiest"] = FindBusiest(library, o, std::max(clock["tick_us"].get<double>(), clock["empty_span_us"].get<double>()), &feed);
    doc["awake"] = StateJson(RunObject(library, o, feed, State::kAwake, o.warmup, o.blocks), o, o.blocks);
    doc["asleep"] = StateJson(RunObject(library, o, feed, State::kAsleep, o.warmup, o.blocks), o, o.blocks);
    return doc;
}

}  // namespace bench
}  // namespace modhost

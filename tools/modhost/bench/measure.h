// bench/measure.h - what the parts of modhost bench hand each other: the options, the settings
// the search tries, and what a run of an object measured.
//
// The work happens in a child process (core/child.h): it loads the plug-in through the
// stand-in host, finds the busiest settings (search.cpp), runs an object awake and one that
// falls asleep (measure.cpp) and reports one JSON document, which the parent prints as a table
// (report.cpp) or as it is.
#ifndef MODHOST_BENCH_MEASURE_H
#define MODHOST_BENCH_MEASURE_H

#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench.h"

namespace modhost {
namespace bench {

using Json = nlohmann::json;

constexpr uint64_t kDefaultBlocks = 10000;     // measured blocks per state without --calls or --seconds
constexpr uint64_t kMaxBlocks = 10000000;      // the most --calls or --seconds may ask for
constexpr uint64_t kDefaultWarmup = 100;       // blocks run before the measured ones
constexpr uint64_t kProbeBlocks = 1000;        // measured blocks of each setting the search tries
constexpr uint64_t kMinProbeBlocks = 100;      // ... where --calls asks for fewer
constexpr size_t kMaxCandidates = 64;          // values tried per list pin (its first ones)
constexpr int kBenchSchemaVersion = 1;         // of the --json document

struct Options {
    std::string plugin;
    uint32_t rate = 48000;
    uint32_t block = 1024;
    uint64_t blocks = kDefaultBlocks;  // measured blocks per state (--calls, or --seconds as blocks)
    uint64_t warmup = kDefaultWarmup;
    bool json = false;
};

// A list or value pin the search sets, with the values it tries (the default first).
struct Setting {
    int32_t pin = -1;
    std::string name;
    int32_t datatype = 0;
    std::vector<double> values;
    std::vector<std::string> labels;  // a list pin's label of each value; empty for a value pin
    size_t chosen = 0;                // the value the object is made with
};

// The pins an object is fed and set: the stream inputs get full-scale noise (awake) or their
// default (settled), each MIDI input a message per block, each setting its chosen value.
struct Feed {
    std::vector<int32_t> streams;     // input stream pins
    std::vector<float> settled;       // the constant of each, its default text's volts
    std::vector<int32_t> midi;        // MIDI input pins
    std::vector<Setting> settings;
};

// What a run measured, in ticks of the steady clock (sehost::SteadyTicks), over its measured
// blocks. The arrays are reserved before the run: a call past their room is counted but not kept.
struct Timings {
    std::vector<uint64_t> process;  // each process call
    std::vector<uint64_t> events;   // each event delivery
    std::vector<uint64_t> blocks;   // every call of each block together (0 for a block without one)
    uint64_t process_calls = 0;
    uint64_t event_calls = 0;
    int64_t last_called = -1;       // the last measured block with a call in it
};

enum class State { kAwake, kAsleep };

// The pins of the plug-in's object, as the host numbers them, and what it tries of each setting.
Feed FeedFor(const std::vector<sehost::PinDescription>& pins);

// Runs a fresh object with `feed`: `warmup` blocks awake, then (asleep) every input settles, then
// `blocks` measured blocks. Throws std::runtime_error when the object cannot be made.
Timings RunObject(const sehost::Library& library, const Options& o, const Feed& feed, State state,
                  uint64_t warmup, uint64_t blocks);

// The busiest settings: each setting's chosen value (search.cpp), and the values tried with what
// each cost per block, for the report. A difference of `floor_us` or less is none.
Json FindBusiest(const sehost::Library& library, const Options& o, double floor_us, Feed* feed);

// A setting's value as the report names it: `Response = Exponential (0)`, `Gain = 0.5`.
std::string SettingText(const Setting& s, size_t value);

// The figures of some durations: count, min, median, p99, max and mean in µs and as a share of
// the budget (block / rate); null figures for none.
Json Figures(const std::vector<uint64_t>& ticks, uint64_t count, const Options& o);

// The mean of the durations without the slowest 1 %, in µs: what the search compares.
double TrimmedMeanUs(std::vector<uint64_t> ticks);

// In the child: the whole measurement as the --json document.
Json Measure(const sehost::Library& library, const Options& o);

// The document as a table per state (report.cpp).
void PrintReport(const Json& doc);

}  // namespace bench
}  // namespace modhost

#endif  // MODHOST_BENCH_MEASURE_H

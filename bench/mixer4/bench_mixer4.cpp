// mixer4_bench - the mixer's three process functions, called through the record of the loaded
// mixer4 library as the host calls them, against the naive x87 loop of the same formula.
//
// Each benchmark row times the plug-in (the row's own time, manual) and, in the same
// iterations on the same buffers, the reference loop. Counters:
//   ns_per_sample      the plug-in's process function
//   ref_ns_per_sample  the reference loop (x87, no SSE)
//   speedup            ref_ns_per_sample / ns_per_sample
// The subnormal rows time normal and subnormal input in the same iterations instead:
//   normal_ns_per_sample, subnormal_ns_per_sample, subnormal_cost (their ratio), and the same
//   for the reference loop.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "reference_x87.h"
#include "se/se_abi.h"
#include "sehost/host.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kPins = 11;
constexpr int32_t kStreams = 10;     // pins 0..9: nine inputs and "Output"
constexpr int32_t kMaxBlock = 4096;
// Buffer j starts j * kStagger bytes past a 4 KiB boundary, as separately allocated host
// buffers would: no two share an address offset modulo 4 KiB.
constexpr size_t kStagger = 336;
constexpr size_t kSlot = (kMaxBlock * sizeof(float) + 4096) + kStagger;

// The little of a host the process functions need: a clock, the pin count, sleep requests.
struct BenchHost {
    uint32_t clock = 0;
    int32_t sleeps = 0;
};

int32_t SE_CALL Callback(SEModuleRecord* record, int32_t opcode, int32_t, int32_t, void*,
                         float) {
    BenchHost* host = reinterpret_cast<BenchHost*>(static_cast<intptr_t>(record->host_handle));
    switch (opcode) {
    case HC_GET_TOTAL_PIN_COUNT:
        return kPins;
    case HC_GET_SAMPLE_CLOCK:
    case HC_GET_BUFFER_START_CLOCK:
        return static_cast<int32_t>(host->clock);
    case HC_SLEEP:
        ++host->sleeps;
        return 0;
    default:
        return 0;
    }
}

const sehost::Library& Mixer() {
    static std::unique_ptr<sehost::Library> library = [] {
        std::string message;
        auto l = sehost::Library::Open(MIXER4_LIBRARY, nullptr, &message);
        if (!l) {
            fprintf(stderr, "mixer4_bench: %s\n", message.c_str());
            exit(1);
        }
        return l;
    }();
    return *library;
}

enum class Function { Exponential, Linear, Countdown };

// One mixer object with its eleven pins bound to staggered buffers, plus one more buffer for
// the reference loop's output.
class Rig {
public:
    explicit Rig(bool subnormal_inputs = false) {
        m_arena.resize((kStreams + 1) * kSlot + 4096);
        uintptr_t base = (reinterpret_cast<uintptr_t>(m_arena.data()) + 4095) & ~uintptr_t(4095);
        for (int j = 0; j <= kStreams; ++j)
            m_buffer[j] = reinterpret_cast<float*>(base + j * kSlot + j * kStagger);
        Fill(subnormal_inputs);

        m_record = static_cast<SEModuleRecord*>(Mixer().MakeModule(
            0, OT_DSP_MODULE, &Callback, static_cast<int32_t>(reinterpret_cast<intptr_t>(&m_host))));
        for (int32_t p = 0; p < kPins; ++p) {
            SEPinProperties d;
            memset(&d, 0, sizeof d);
            Dispatch(MD_DESCRIBE_PIN, p, 0, &d);
            m_variable[p] = d.variable_address;
        }
        for (int32_t p = 0; p < kStreams; ++p) *static_cast<float**>(m_variable[p]) = m_buffer[p];
        SetResponse(0);
        Dispatch(MD_SET_SAMPLE_RATE, 0, 0, nullptr, 44100.0f);
        Dispatch(MD_SET_BLOCK_SIZE, 0, kMaxBlock);
        Dispatch(MD_OPEN);
    }
    ~Rig() { Dispatch(MD_CLOSE); }

    // Inputs in [-1, 1] (or subnormal magnitudes), volumes in [0, 1] (main volume near 1).
    void Fill(bool subnormal_inputs) {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> audio(-1.0f, 1.0f), volume(0.0f, 1.0f);
        for (int32_t i = 0; i < kMaxBlock; ++i) {
            for (int ch = 0; ch < 4; ++ch) {
                float x = audio(rng);
                if (subnormal_inputs) x *= 1e-39f;  // below FLT_MIN: subnormal in, out
                m_buffer[2 * ch][i] = x;
                m_buffer[2 * ch + 1][i] = volume(rng);
            }
            m_buffer[8][i] = 0.5f + 0.5f * volume(rng);
        }
    }

    int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr,
                     float option = 0.0f) {
        return m_record->dispatcher(m_record, opcode, index, value, pointer, option);
    }
    void SetResponse(int16_t value) { *static_cast<int16_t*>(m_variable[10]) = value; }
    void SendStatus(int32_t pin, int32_t status) {
        SEEvent e;
        memset(&e, 0, sizeof e);
        e.time_stamp = m_host.clock;
        e.event_type = EV_PIN_STATUS;
        e.int_value = status;
        e.ptr_value = reinterpret_cast<void*>(static_cast<intptr_t>(pin));
        m_record->event_function(m_record->object, &e);
    }

    // Selects a process function the way the host's status events would.
    void Select(Function f) {
        if (f == Function::Countdown) {
            // A block size far beyond the run keeps the countdown from reaching its sleep
            // request; Rearm() restarts it outside the timed region should it get close.
            Dispatch(MD_SET_BLOCK_SIZE, 0, INT32_MAX);
            for (int32_t p = 0; p < 9; ++p) SendStatus(p, ST_STATIC);
            m_countdown_left = INT32_MAX;
        } else {
            SetResponse(f == Function::Linear ? 1 : 0);
            for (int32_t p = 0; p < 9; ++p) SendStatus(p, ST_STREAMING);
        }
    }
    bool NearSleep(int32_t count) const { return m_countdown_left < int64_t(count) * 1024; }
    void Rearm() {
        SendStatus(0, ST_STATIC);
        m_countdown_left = INT32_MAX;
    }

    void Process(int32_t count) {
        m_record->process_function(m_record->object, 0, count);
        m_countdown_left -= count;
    }
    mixer4::MixBuffers ReferenceBuffers() const {
        mixer4::MixBuffers b = {{m_buffer[0], m_buffer[2], m_buffer[4], m_buffer[6]},
                                {m_buffer[1], m_buffer[3], m_buffer[5], m_buffer[7]},
                                m_buffer[8],
                                m_buffer[kStreams]};
        return b;
    }
    const BenchHost& Host() const { return m_host; }

private:
    std::vector<unsigned char> m_arena;
    float* m_buffer[kStreams + 1];
    void* m_variable[kPins];
    BenchHost m_host;
    SEModuleRecord* m_record = nullptr;
    int64_t m_countdown_left = 0;
};

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Calls per timed stretch: about 16k samples, at least one call.
int32_t Repeats(int32_t block) { return block >= 16384 ? 1 : 16384 / block; }

void BM_Mix(benchmark::State& state, Function f) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    const int32_t repeats = Repeats(block);
    Rig rig;
    rig.Select(f);
    const mixer4::MixBuffers ref = rig.ReferenceBuffers();
    auto reference = f == Function::Linear ? &ReferenceLinear : &ReferenceExponential;

    double module_s = 0, ref_s = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        if (f == Function::Countdown && rig.NearSleep(block * repeats)) {
            state.PauseTiming();
            rig.Rearm();
            state.ResumeTiming();
        }
        const auto t0 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) rig.Process(block);
        const auto t1 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) reference(ref, block);
        const auto t2 = Clock::now();
        benchmark::ClobberMemory();
        module_s += Seconds(t0, t1);
        ref_s += Seconds(t1, t2);
        samples += int64_t(block) * repeats;
        state.SetIterationTime(Seconds(t0, t1));
    }
    if (rig.Host().sleeps != 0) state.SkipWithError("the countdown asked for sleep");
    const double ns = module_s * 1e9 / double(samples), ref_ns = ref_s * 1e9 / double(samples);
    state.counters["ns_per_sample"] = ns;
    state.counters["ref_ns_per_sample"] = ref_ns;
    state.counters["speedup"] = ref_ns / ns;
    state.SetItemsProcessed(samples);
}

// Normal against subnormal channel inputs (outputs then subnormal too), same iterations.
void BM_Subnormal(benchmark::State& state, Function f) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    const int32_t repeats = Repeats(block);
    Rig normal(false), subnormal(true);
    normal.Select(f);
    subnormal.Select(f);
    const mixer4::MixBuffers ref_normal = normal.ReferenceBuffers();
    const mixer4::MixBuffers ref_subnormal = subnormal.ReferenceBuffers();
    auto reference = f == Function::Linear ? &ReferenceLinear : &ReferenceExponential;

    double t[4] = {0, 0, 0, 0};
    int64_t samples = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) normal.Process(block);
        const auto t1 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) subnormal.Process(block);
        const auto t2 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) reference(ref_normal, block);
        const auto t3 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) reference(ref_subnormal, block);
        const auto t4 = Clock::now();
        benchmark::ClobberMemory();
        t[0] += Seconds(t0, t1);
        t[1] += Seconds(t1, t2);
        t[2] += Seconds(t2, t3);
        t[3] += Seconds(t3, t4);
        samples += int64_t(block) * repeats;
        state.SetIterationTime(Seconds(t1, t2));
    }
    for (double& x : t) x = x * 1e9 / double(samples);
    state.counters["normal_ns_per_sample"] = t[0];
    state.counters["subnormal_ns_per_sample"] = t[1];
    state.counters["subnormal_cost"] = t[1] / t[0];
    state.counters["ref_normal_ns_per_sample"] = t[2];
    state.counters["ref_subnormal_ns_per_sample"] = t[3];
    state.counters["ref_subnormal_cost"] = t[3] / t[2];
}

void Blocks(benchmark::internal::Benchmark* b) {
    for (int64_t n : {64, 256, 1024, 4096}) b->Arg(n);
    b->UseManualTime();
}

BENCHMARK_CAPTURE(BM_Mix, ProcessExponential, Function::Exponential)->Apply(Blocks);
BENCHMARK_CAPTURE(BM_Mix, ProcessLinear, Function::Linear)->Apply(Blocks);
BENCHMARK_CAPTURE(BM_Mix, ProcessCountdown, Function::Countdown)->Apply(Blocks);
BENCHMARK_CAPTURE(BM_Subnormal, ProcessExponential, Function::Exponential)->Arg(1024)->UseManualTime();
BENCHMARK_CAPTURE(BM_Subnormal, ProcessLinear, Function::Linear)->Arg(1024)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

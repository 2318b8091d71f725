// mixer4_bench - the mixer's process functions as the host calls them, through the record of
// the loaded mixer4 library, against the plain x87 loop of the same formula in the same run.
//
// The stand-in host (sehost) loads the library, creates and opens the object, and delivers the
// status events that select ProcessExponential or ProcessLinear; the benchmark then fills the
// host's buffers and times the record's process function over stretches of 1 to 4096 samples.
// The library picks its kernel when it makes an object: AVX where the processor has it, unless
// MIXER4_KERNEL=sse2 is set (run the program once each way; the context line "kernel" says
// which one this run uses). MIXER4_BENCH_LIBRARY, when set, names another build of the library
// to load (the context line "library" says which). Rows, each with the counter ns_per_sample:
//   BM_Mix/<function>/<block>    the plug-in's process function, block after block
//   BM_X87/<function>/<block>    the reference loop (x87, no SSE) on the same input buffers
//   BM_MixBesideX87/...          both in the same iterations: a stretch of 16k samples of the
//                                mixer after the x87 loop's, another after the mixer's own, and
//                                the x87 loop's; with ref_ns_per_sample, speedup (the first
//                                stretch's) and after_x87 (the first over the second)
// All rows of a function share one object and its buffers (see Rig). The speed-up is the
// BM_X87 row's figure over the BM_Mix row's (bench/mixer4/run.sh takes the medians of the
// repetitions and makes the table); BM_MixBesideX87's figures come from the same iterations
// and so move less with the machine's other load. The subnormal row times normal and
// subnormal input in the same iterations.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mix_kernel.h"
#include "mixer4_pins.h"
#include "reference_x87.h"
#include "se/se_abi.h"
#include "sehost/host.h"

namespace {

using Clock = std::chrono::steady_clock;

using mixer4::PN_MAIN_VOLUME;
using mixer4::PN_OUTPUT;
using mixer4::PN_RESPONSE;
constexpr int32_t kMaxBlock = 4096;
// The host's buffers are this long: the longest block and a little more.
constexpr int32_t kBufferLength = kMaxBlock + 260;

// The library the benchmark loads: the build's own, or the one MIXER4_BENCH_LIBRARY names (to
// set two builds of the plug-in against each other with the same benchmark program).
const char* MixerPath() {
    const char* path = getenv("MIXER4_BENCH_LIBRARY");
    return path && *path ? path : MIXER4_LIBRARY;
}

const sehost::Library& Mixer() {
    static std::unique_ptr<sehost::Library> library = [] {
        std::string message;
        auto l = sehost::Library::Open(MixerPath(), nullptr, &message);
        if (!l) {
            fprintf(stderr, "mixer4_bench: %s\n", message.c_str());
            exit(1);
        }
        return l;
    }();
    return *library;
}

enum class Function { Exponential, Linear };

// The block sizes of every row: the host calls a process function for each stretch between two
// events, so in a busy patch stretches of a few samples are as common as whole blocks.
constexpr int32_t kBlocks[] = {1, 4, 16, 64, 256, 1024, 4096};

// How far, modulo 4 KiB, the output buffer `out` lies above the input buffer `in`: the load of
// sample i of `in` shares its address offset with the store of sample i - Lead / 4 of `out`.
size_t Lead(const void* out, const void* in) {
    return (reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in)) % 4096;
}

// A load that shares its offset modulo 4 KiB with a store still in flight waits for it (a
// false dependency). It happens in two places, and either makes the mixer run tens of per cent
// slower, by amounts that change with whatever ran before it:
//  - within a call, when the output's lead over an input is below kMinLead: the loads of each
//    block wait for the stores of the blocks just before;
//  - from one call to the next, when the first loads of a call come within kMinGap of the last
//    stores of the call before, which for blocks of n samples lie Lead + 4 n bytes (modulo
//    4 KiB) from them, on either side.
constexpr size_t kMinLead = 512;
constexpr size_t kMinGap = 256;

// How clear of those the pair is, for every block size: 1 or more is clear.
double Clearance(const void* out, const void* in) {
    const size_t lead = Lead(out, in);
    double c = double(lead) / kMinLead;
    for (int32_t n : kBlocks) {
        const size_t d = (lead + 4 * size_t(n)) % 4096;
        c = std::min(c, double(std::min(d, 4096 - d)) / kMinGap);
    }
    return c;
}

// Where the host's buffers start, modulo 4 KiB: the output at kOutputOffset, and input pin p
// lower by kFirstLead + p * kLeadStep, which keeps every input clear of the output (Clearance)
// and spreads the nine over the cache's sets.
constexpr int32_t kOutputOffset = 3072, kFirstLead = 576, kLeadStep = 256;

// The host's settings for the benchmark.
sehost::InstanceOptions RigOptions() {
    sehost::InstanceOptions options;
    options.block_size = kBufferLength;
    options.record_calls = false;
    options.capture_output = false;
    options.keep_sent = false;
    options.poison_outputs = false;
    options.buffer_offsets.assign(PN_OUTPUT + 1, 0);
    for (int32_t p = mixer4::PN_INPUT1; p <= PN_MAIN_VOLUME; ++p)
        options.buffer_offsets[size_t(p)] = (kOutputOffset - kFirstLead - p * kLeadStep) & 4095;
    options.buffer_offsets[PN_OUTPUT] = kOutputOffset;
    return options;
}

// One mixer object, driven by the stand-in host, with a process function selected by status
// events and the host's buffers (placed by RigOptions) filled with test signals; plus an output
// buffer of the benchmark's own for the reference loop.
class Rig {
public:
    Rig(Function f, bool subnormal_inputs) : m_reference_space(kBufferLength + 1024) {
        std::string message;
        m_instance = sehost::Instance::Create(Mixer(), RigOptions(), &message);
        if (!m_instance) {
            fprintf(stderr, "mixer4_bench: %s\n", message.c_str());
            exit(1);
        }
        if (LeastClearance(*m_instance, m_instance->Buffer(PN_OUTPUT)) < 1.0) {
            fprintf(stderr, "mixer4_bench: the output is not clear of the inputs\n");
            exit(1);
        }
        // Every input at 1.0 and one streaming: no silence test holds, the output streams.
        for (int32_t p = mixer4::PN_INPUT1; p <= PN_MAIN_VOLUME; ++p) m_instance->SetValue(p, 0, 1.0f);
        m_instance->SetStream(mixer4::PN_VOLUME1, 0, [](uint32_t) { return 1.0f; });
        m_instance->SetListValue(PN_RESPONSE, 0, f == Function::Linear ? 1 : 0);
        m_instance->Open();
        m_instance->Run(1);
        m_record = m_instance->Record();
        Fill(subnormal_inputs);
        PlaceReferenceOutput();
    }

    // The output's least clearance from the nine inputs.
    static double LeastClearance(sehost::Instance& h, const float* out) {
        double least = 1e9;
        for (int32_t p = mixer4::PN_INPUT1; p <= PN_MAIN_VOLUME; ++p)
            least = std::min(least, Clearance(out, h.Buffer(p)));
        return least;
    }

    // Inputs in [-1, 1] (or subnormal magnitudes), volumes in [0, 1], main volume near 1.
    void Fill(bool subnormal_inputs) {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> audio(-1.0f, 1.0f), volume(0.0f, 1.0f);
        for (int32_t i = 0; i < kBufferLength; ++i) {
            for (int32_t ch = 0; ch < 4; ++ch) {
                float x = audio(rng);
                if (subnormal_inputs) x *= 1e-39f;  // below FLT_MIN: subnormal in, out
                m_instance->Buffer(2 * ch)[i] = x;
                m_instance->Buffer(2 * ch + 1)[i] = volume(rng);
            }
            m_instance->Buffer(PN_MAIN_VOLUME)[i] = 0.5f + 0.5f * volume(rng);
        }
    }

    // The reference loop's output with the greatest least clearance from the inputs, so that
    // the yardstick pays no false dependencies either.
    void PlaceReferenceOutput() {
        size_t best = 0;
        double best_clearance = -1;
        for (size_t k = 0; k < 1024; k += 4) {
            const double c = LeastClearance(*m_instance, &m_reference_space[k]);
            if (c > best_clearance) best = k, best_clearance = c;
        }
        m_reference_output = &m_reference_space[best];
    }

    // As a host calls it: through the record it keeps at hand, its process function and object
    // words read at each call.
    void Process(int32_t count) { m_record->process_function(m_record->object, 0, count); }
    mixer4::MixBuffers ReferenceBuffers() {
        sehost::Instance& h = *m_instance;
        mixer4::MixBuffers b = {h.Buffer(0), h.Buffer(1), h.Buffer(2), h.Buffer(3),
                                h.Buffer(4), h.Buffer(5), h.Buffer(6), h.Buffer(7),
                                h.Buffer(PN_MAIN_VOLUME), m_reference_output};
        return b;
    }
    // Address offsets modulo 4 KiB of the host's ten buffers and the reference output.
    std::string Offsets() {
        std::string s;
        for (int32_t p = 0; p <= PN_OUTPUT; ++p)
            s += std::to_string(reinterpret_cast<uintptr_t>(m_instance->Buffer(p)) % 4096) + " ";
        return s + std::to_string(reinterpret_cast<uintptr_t>(m_reference_output) % 4096);
    }

private:
    std::unique_ptr<sehost::Instance> m_instance;
    SEModuleRecord* m_record = nullptr;
    std::vector<float> m_reference_space;
    float* m_reference_output = nullptr;
};

// The rig of each function that the rows share: every row of a function times the same
// object on the same buffers. They stay until the process ends (the library with them).
Rig& SharedRig(Function f) {
    static Rig* rigs[2];
    Rig*& r = rigs[f == Function::Linear];
    if (!r) r = new Rig(f, false);
    return *r;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Calls per timed stretch: about 16k samples.
int32_t Repeats(int32_t block) { return 16384 / block; }

// Runs the timed stretches of one row: `run` mixes one stretch; its ns per sample is reported.
template <class Run>
void TimeStretches(benchmark::State& state, int32_t block, Run run) {
    const int32_t repeats = Repeats(block);
    double seconds = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) run();
        const auto t1 = Clock::now();
        benchmark::ClobberMemory();
        seconds += Seconds(t0, t1);
        samples += int64_t(block) * repeats;
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.counters["ns_per_sample"] = seconds * 1e9 / double(samples);
    state.SetItemsProcessed(samples);
}

void BM_Mix(benchmark::State& state, Function f) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    Rig& rig = SharedRig(f);
    TimeStretches(state, block, [&] { rig.Process(block); });
}

void BM_X87(benchmark::State& state, Function f) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    Rig& rig = SharedRig(f);
    const mixer4::MixBuffers ref = rig.ReferenceBuffers();
    auto reference = f == Function::Linear ? &ReferenceLinear : &ReferenceExponential;
    TimeStretches(state, block, [&] { reference(ref, block); });
}

void BM_MixBesideX87(benchmark::State& state, Function f) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    const int32_t repeats = Repeats(block);
    Rig& rig = SharedRig(f);
    const mixer4::MixBuffers ref = rig.ReferenceBuffers();
    auto reference = f == Function::Linear ? &ReferenceLinear : &ReferenceExponential;

    // Each iteration: a stretch of the mixer just after the x87 loop's, a second one just
    // after the first, then the x87 loop's stretch.
    double module_s = 0, again_s = 0, ref_s = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) rig.Process(block);
        const auto t1 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) rig.Process(block);
        const auto t2 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) reference(ref, block);
        const auto t3 = Clock::now();
        benchmark::ClobberMemory();
        module_s += Seconds(t0, t1);
        again_s += Seconds(t1, t2);
        ref_s += Seconds(t2, t3);
        samples += int64_t(block) * repeats;
        state.SetIterationTime(Seconds(t0, t1));
    }
    const double ns = module_s * 1e9 / double(samples), ref_ns = ref_s * 1e9 / double(samples);
    state.counters["ns_per_sample"] = ns;
    state.counters["ref_ns_per_sample"] = ref_ns;
    state.counters["speedup"] = ref_ns / ns;
    // The mixer's time after the x87 loop over its time after itself, in the same iterations.
    state.counters["after_x87"] = module_s / again_s;
    state.SetItemsProcessed(samples);
}

// Normal against subnormal channel inputs (outputs then subnormal too), same iterations.
void BM_Subnormal(benchmark::State& state, Function f) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    const int32_t repeats = Repeats(block);
    Rig normal(f, false), subnormal(f, true);
    double t[2] = {0, 0};
    int64_t samples = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) normal.Process(block);
        const auto t1 = Clock::now();
        for (int32_t r = 0; r < repeats; ++r) subnormal.Process(block);
        const auto t2 = Clock::now();
        benchmark::ClobberMemory();
        t[0] += Seconds(t0, t1);
        t[1] += Seconds(t1, t2);
        samples += int64_t(block) * repeats;
        state.SetIterationTime(Seconds(t1, t2));
    }
    for (double& x : t) x = x * 1e9 / double(samples);
    state.counters["normal_ns_per_sample"] = t[0];
    state.counters["subnormal_ns_per_sample"] = t[1];
    state.counters["subnormal_cost"] = t[1] / t[0];
}

void Blocks(benchmark::internal::Benchmark* b) {
    for (int32_t n : kBlocks) b->Arg(n);
    b->UseManualTime();
}

BENCHMARK_CAPTURE(BM_Mix, ProcessExponential, Function::Exponential)->Apply(Blocks);
BENCHMARK_CAPTURE(BM_X87, ProcessExponential, Function::Exponential)->Apply(Blocks);
BENCHMARK_CAPTURE(BM_Mix, ProcessLinear, Function::Linear)->Apply(Blocks);
BENCHMARK_CAPTURE(BM_X87, ProcessLinear, Function::Linear)->Apply(Blocks);
BENCHMARK_CAPTURE(BM_MixBesideX87, ProcessExponential, Function::Exponential)->Apply(Blocks);
BENCHMARK_CAPTURE(BM_MixBesideX87, ProcessLinear, Function::Linear)->Apply(Blocks);
BENCHMARK_CAPTURE(BM_Subnormal, ProcessExponential, Function::Exponential)->Arg(1024)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // The library reads the variable when it makes an object; the same rule, read here, names
    // the kernel.
    const bool avx = mixer4::PickKernelFromEnvironment() == mixer4::KERNEL_AVX;
    benchmark::AddCustomContext("kernel", avx ? "AVX" : "SSE2");
    benchmark::AddCustomContext("library", MixerPath());
    benchmark::AddCustomContext("buffer offsets mod 4 KiB, exponential",
                                SharedRig(Function::Exponential).Offsets());
    benchmark::AddCustomContext("buffer offsets mod 4 KiB, linear",
                                SharedRig(Function::Linear).Offsets());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// What a patch costs per second of audio (44100 samples): 64 voices, four into each of 16
// mixers, those four into each of 4 mixers, and those into one (a mixer has four inputs), run
// by the stand-in host with its checks of every call on and nothing recorded (no poisoned
// spans: those are for tests). Three states: every voice holding a note, one voice of each
// first mixer holding one (a quarter), and none (everything asleep after the first blocks).
//
// Counters: host_share is the host's own share of the time, everything but the modules'
// process calls and event deliveries, from the processor's time-stamp ticks of one more
// second of a second patch that counts them (InstanceOptions::time_calls); asleep is the
// number of objects asleep at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <x86intrin.h>

#include "se/se_signals.h"
#include "sehost/host.h"

namespace {

constexpr int kVoices = 64, kRate = 44100;
enum class Playing { All, Quarter, None };

const sehost::Library& Load(const char* path) {
    std::string message;
    auto* library = sehost::Library::Open(path, nullptr, &message).release();
    if (!library) throw std::runtime_error(message);
    return *library;  // kept to the end of the program
}
const sehost::Library& Mixer4() {
    static const sehost::Library& library = Load(MIXER4_LIBRARY);
    return library;
}
const sehost::Library& Voice() {
    static const sehost::Library& library = Load(VOICE_LIBRARY);
    return library;
}

void Check(bool ok, const std::string& message) {
    if (!ok) throw std::runtime_error(message);
}

// The patch, opened, its voices given their notes at clock 0 and run for one second.
std::unique_ptr<sehost::Patch> MakePatch(int32_t block, Playing playing, bool time_calls) {
    sehost::PatchOptions options;
    options.sample_rate = kRate;
    options.block_size = block;
    options.object.record_calls = false;
    options.object.capture_output = false;
    options.object.keep_sent = false;
    options.object.poison_outputs = false;
    options.object.time_calls = time_calls;
    auto patch = std::make_unique<sehost::Patch>(options);
    std::string message;
    auto add = [&](const std::string& name, const sehost::Library& library) {
        Check(patch->Add(name, library, &message), message);
    };
    auto connect = [&](const std::string& from, const std::string& out, const std::string& to,
                       const std::string& in) {
        Check(patch->Connect(from, out, to, in, &message), message);
    };
    // Mixers: "m0" .. "m15", "n0" .. "n3", "top"; every channel at full volume, linear.
    auto mixer = [&](const std::string& name) {
        add(name, Mixer4());
        sehost::Instance& m = *patch->Object(name);
        for (int32_t k = 0; k < 4; ++k) m.SetValue(1 + 2 * k, 0, 1.0f);
        m.SetListValue(10, 0, 1);
    };
    for (int k = 0; k < kVoices; ++k) {
        const std::string v = "v" + std::to_string(k);
        add(v, Voice());
        patch->Object(v)->SetPinValue(2, 0, 2.0);  // attack 2 ms
    }
    for (int k = 0; k < 16; ++k) mixer("m" + std::to_string(k));
    for (int k = 0; k < 4; ++k) mixer("n" + std::to_string(k));
    mixer("top");
    for (int k = 0; k < kVoices; ++k)
        connect("v" + std::to_string(k), "Audio Out", "m" + std::to_string(k / 4),
                "Input " + std::to_string(k % 4 + 1));
    for (int k = 0; k < 16; ++k)
        connect("m" + std::to_string(k), "Output", "n" + std::to_string(k / 4),
                "Input " + std::to_string(k % 4 + 1));
    for (int k = 0; k < 4; ++k)
        connect("n" + std::to_string(k), "Output", "top", "Input " + std::to_string(k + 1));
    Check(patch->Open(&message), message);

    for (int k = 0; k < kVoices; ++k) {
        if (playing == Playing::None || (playing == Playing::Quarter && k % 4 != 0)) continue;
        patch->Object("v" + std::to_string(k))
            ->SendMidi(0, 0, se::MidiWord(se::MIDI_NOTE_ON, 36 + k, 40 + k));
    }
    patch->Run(kRate);
    return patch;
}

// The ticks of one empty span, as time_calls measures one: what each measured call includes
// beyond the call itself.
double EmptySpanTicks() {
    uint64_t sum = 0;
    for (int i = 0; i < 10000; ++i) {
        const uint64_t t0 = __rdtsc();
        sum += __rdtsc() - t0;
    }
    return double(sum) / 10000;
}

// The host's share of a second that took `seconds` uncounted: all of it but the time inside
// the objects' calls, measured over one more second of a patch that counts them (the counter's
// own cost taken out of each call, its ticks turned into time over that second).
double HostShare(int32_t block, Playing playing, double seconds) {
    auto patch = MakePatch(block, playing, true);
    const double empty = EmptySpanTicks();
    auto measured = [&] {
        double ticks = 0;
        for (size_t k = 0; k < patch->Size(); ++k)
            ticks += double(patch->Object(k).CallTicks()) -
                     empty * double(patch->Object(k).TimedCalls());
        return ticks;
    };
    const double before = measured();
    const auto c0 = std::chrono::steady_clock::now();
    const uint64_t t0 = __rdtsc();
    patch->Run(kRate);
    const uint64_t ticks = __rdtsc() - t0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
    const double inside_seconds = (measured() - before) * wall / double(ticks);
    return 1.0 - inside_seconds / seconds;
}

void BM_Patch(benchmark::State& state, Playing playing) {
    const int32_t block = int32_t(state.range(0));
    std::unique_ptr<sehost::Patch> patch;
    try {
        patch = MakePatch(block, playing, false);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const auto c0 = std::chrono::steady_clock::now();
    for (auto _ : state) patch->Run(kRate);  // one second of audio
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count() /
        double(state.iterations());
    int asleep = 0;
    for (size_t k = 0; k < patch->Size(); ++k) asleep += patch->Object(k).Asleep() ? 1 : 0;
    if (patch->BreachCount() != 0) state.SkipWithError(patch->FormatBreaches().c_str());
    state.counters["asleep"] = asleep;
    state.counters["host_share"] = HostShare(block, playing, seconds);
    state.SetLabel(std::to_string(patch->Size()) + " objects");
}

void BM_AllPlay(benchmark::State& state) { BM_Patch(state, Playing::All); }
void BM_QuarterPlay(benchmark::State& state) { BM_Patch(state, Playing::Quarter); }
void BM_AllSilent(benchmark::State& state) { BM_Patch(state, Playing::None); }

BENCHMARK(BM_AllPlay)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterPlay)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllSilent)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

// ns per MIDI message through chanmap, the whole path: the host calls the record's
// event_function, the frame checks the time stamp (one HC_GET_SAMPLE_CLOCK) and calls
// MidiReceived, the table decides, and TransmitMIDI checks the clock again (a second
// HC_GET_SAMPLE_CLOCK) and calls the host with HC_SEND_MIDI. The host is the stand-in host,
// with its checks of every call on and nothing recorded; the events go straight to the record
// through its raw calls, at the host's clock.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "chanmap_pins.h"
#include "sehost/host.h"

namespace {

const sehost::Library& Chanmap() {
    static std::unique_ptr<sehost::Library> library = [] {
        std::string message;
        auto lib = sehost::Library::Open(CHANMAP_LIBRARY, nullptr, &message);
        if (!lib) throw std::runtime_error(message);
        return lib;
    }();
    return *library;
}

enum class Table { Mapping, Dropping, Passing };

void Message(benchmark::State& state, Table table) {
    sehost::InstanceOptions options;
    options.record_calls = false;
    options.keep_sent = false;
    options.poison_outputs = false;
    std::string message;
    auto inst = sehost::Instance::Create(Chanmap(), options, &message);
    if (!inst) {
        state.SkipWithError(message.c_str());
        return;
    }
    inst->Open();
    for (int n = 0; n < chanmap::PIN_CHANNEL_COUNT; ++n) {
        // Mapping: each channel moves up by one; dropping: every channel OFF; passing: the
        // mapping switched off, so every word leaves unchanged.
        inst->Raw().WriteList(chanmap::PIN_CHANNEL_FIRST + n,
                              table == Table::Dropping ? -1 : static_cast<int16_t>((n + 1) % 16));
    }
    inst->Raw().WriteList(chanmap::PIN_MAPPING_ACTIVE, table == Table::Passing ? 0 : 1);
    inst->Raw().SetClock(1000);

    // Note-ons over all sixteen channels.
    int32_t words[16];
    for (int n = 0; n < 16; ++n) words[n] = 0x00643C90 + n;
    sehost::RawCalls& raw = inst->Raw();
    uint32_t i = 0;
    for (auto _ : state) raw.DeliverMidi(words[i++ & 15]);
    state.SetItemsProcessed(state.iterations());
    const uint64_t expected_sent = table == Table::Dropping ? 0 : uint64_t(state.iterations());
    if (inst->MidiSent() != expected_sent) state.SkipWithError("unexpected number of messages sent");
    if (!inst->Breaches().empty()) state.SkipWithError("the plug-in broke the contract");
}

void BM_Mapping(benchmark::State& state) { Message(state, Table::Mapping); }
void BM_Dropping(benchmark::State& state) { Message(state, Table::Dropping); }
void BM_Passing(benchmark::State& state) { Message(state, Table::Passing); }

BENCHMARK(BM_Mapping);
BENCHMARK(BM_Dropping);
BENCHMARK(BM_Passing);

}  // namespace

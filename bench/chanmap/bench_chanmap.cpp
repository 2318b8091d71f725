// ns per MIDI message through chanmap, the whole path: the host calls the record's
// event_function, the frame checks the time stamp (one HC_GET_SAMPLE_CLOCK) and calls
// MidiReceived, the table decides, and TransmitMIDI checks the clock again (a second
// HC_GET_SAMPLE_CLOCK) and calls the host with HC_SEND_MIDI. The host callback is the
// least one that answers these calls (raw_host.h).
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "raw_host.h"
#include "sehost/host.h"

namespace {

const int32_t kMappingActive = 18;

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
    const sehost::Library& library = Chanmap();
    rawhost::RawHost host;
    if (!host.Create([&](int32_t i, int32_t t, SEHostCallback c, int32_t h) {
            return library.MakeModule(i, t, c, h);
        })) {
        state.SkipWithError("makeModule failed");
        return;
    }
    host.Open();
    for (int n = 0; n < 16; ++n) {
        // Mapping: each channel moves up by one; dropping: every channel OFF; passing: the
        // mapping switched off, so every word leaves unchanged.
        *host.variables[n] = table == Table::Dropping ? -1 : static_cast<int16_t>((n + 1) % 16);
    }
    *host.variables[kMappingActive] = table == Table::Passing ? 0 : 1;
    host.clock = 1000;

    // Note-ons over all sixteen channels.
    int32_t words[16];
    for (int n = 0; n < 16; ++n) words[n] = 0x00643C90 + n;
    SEEvent e = {host.clock, EV_MIDI, 0, 0, 0, nullptr};
    SEModuleRecord* r = host.record;
    uint32_t i = 0;
    for (auto _ : state) {
        e.int_value = words[i++ & 15];
        r->event_function(r->object, &e);
    }
    state.SetItemsProcessed(state.iterations());
    const int64_t expected_sent = table == Table::Dropping ? 0 : state.iterations();
    if (host.sent_count != expected_sent) state.SkipWithError("unexpected number of messages sent");
    host.Close();
}

void BM_Mapping(benchmark::State& state) { Message(state, Table::Mapping); }
void BM_Dropping(benchmark::State& state) { Message(state, Table::Dropping); }
void BM_Passing(benchmark::State& state) { Message(state, Table::Passing); }

BENCHMARK(BM_Mapping);
BENCHMARK(BM_Dropping);
BENCHMARK(BM_Passing);

}  // namespace

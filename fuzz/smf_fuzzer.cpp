// File fuzzer for modhost's Standard MIDI File reader (tools/modhost/files/smf.h): any bytes at all.
//
// Checked: no crash, no sanitizer report; a refused file says why; a file read has format 0 or
// 1, its events ordered by tick and then by track, every channel message with a status from
// 0x80 to 0xEF and exactly its data bytes, each below 0x80; and what the writer makes of it, with
// an end tick taken from the input's last four bytes, reads back to the same events (End of
// Track and empty text events aside; in format 0 all on track 0), each track ending at its last
// event or at that end tick, whichever is later: gaps longer than a delta are bridged.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "files/smf.h"

namespace {

bool EndOfTrack(const smf::Event& e) { return e.kind == smf::Kind::Meta && e.type == smf::kMetaEndOfTrack; }

// The events but End of Track and empty text events (what bridges a long gap), with the track
// they will have after writing in `format`.
std::vector<smf::Event> Kept(const smf::File& file, uint16_t format) {
    std::vector<smf::Event> kept;
    for (const smf::Event& e : file.events) {
        if (EndOfTrack(e) || (e.kind == smf::Kind::Meta && e.type == smf::kMetaText && e.data.empty())) continue;
        kept.push_back(e);
        if (format == 0) kept.back().track = 0;
    }
    return kept;
}

bool Same(const smf::Event& a, const smf::Event& b) {
    return a.tick == b.tick && a.track == b.track && a.kind == b.kind && a.status == b.status &&
           a.type == b.type && a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    smf::File file;
    std::string error;
    if (!smf::Parse(data, size, &file, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(file.format <= 1, file.format);
    for (size_t i = 0; i < file.events.size(); ++i) {
        const smf::Event& e = file.events[i];
        if (i > 0) {
            const smf::Event& before = file.events[i - 1];
            FUZZ_CHECK(before.tick < e.tick || (before.tick == e.tick && before.track <= e.track),
                       long(i));
        }
        FUZZ_CHECK(e.track < file.tracks || file.tracks == 0, e.track, file.tracks);
        if (e.kind != smf::Kind::Channel) continue;
        FUZZ_CHECK(e.status >= 0x80 && e.status <= 0xEF, e.status);
        FUZZ_CHECK(int(e.data.size()) == smf::DataBytes(e.status), long(e.data.size()), e.status);
        for (uint8_t b : e.data) FUZZ_CHECK(b < 0x80, b);
    }

    const uint32_t end_tick = size >= 4 ? uint32_t(data[size - 4]) << 24 | uint32_t(data[size - 3]) << 16 |
                                              uint32_t(data[size - 2]) << 8 | data[size - 1]
                                        : 0;
    const std::vector<uint8_t> written = smf::Encode(file, end_tick);
    smf::File again;
    if (!smf::Parse(written.data(), written.size(), &again, &error))
        fuzz::Fail(("what the writer made does not read back: " + error).c_str());
    const std::vector<smf::Event> want = Kept(file, file.format), got = Kept(again, file.format);
    FUZZ_CHECK(want.size() == got.size(), long(want.size()), long(got.size()));
    for (size_t i = 0; i < want.size(); ++i) FUZZ_CHECK(Same(want[i], got[i]), long(i));
    std::vector<uint32_t> last(again.tracks, 0);
    for (const smf::Event& e : again.events) {
        if (!EndOfTrack(e)) {
            last[e.track] = e.tick;
            continue;
        }
        FUZZ_CHECK(e.tick == std::max(last[e.track], end_tick), long(e.tick), long(end_tick));
    }
    return 0;
}

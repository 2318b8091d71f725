// files/smf.cpp - Standard MIDI File reader, writer and tempo map (see smf.h).
#include "files/smf.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>

namespace smf {

namespace {

// Pads to two digits, but wider values print in full, so a division such as 0xE728 is shown whole.
std::string Hex(unsigned v) {
    char text[16];
    snprintf(text, sizeof text, "0x%02X", v);
    return text;
}

// A cursor over one chunk's bytes that reports where it stopped.
class Reader {
public:
    // `begin` and `end` are offsets into the whole file, so positions in error messages count from
    // the file's start, not the chunk's.
    Reader(const uint8_t* bytes, size_t begin, size_t end) : m_bytes(bytes), m_pos(begin), m_end(end) {}
    bool AtEnd() const { return m_pos >= m_end; }
    size_t Pos() const { return m_pos; }
    // Fails without a message, unlike Vlq and Bytes; the caller words its own.
    bool Byte(uint8_t* b) {
        if (m_pos >= m_end) return false;
        *b = m_bytes[m_pos++];
        return true;
    }
    // A variable-length quantity: at most four bytes, seven bits each.
    bool Vlq(uint32_t* v, std::string* error) {
        // Four groups of seven bits give at most 28, so the shift cannot overflow. Example: 0x81
        // 0x48 is (1 << 7) | 0x48 = 200.
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!Byte(&b)) return Fail(error, "truncated variable-length number");
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80)) {
                *v = value;
                return true;
            }
        }
        return Fail(error, "variable-length number longer than four bytes");
    }
    bool Bytes(uint32_t n, std::vector<uint8_t>* out, std::string* error) {
        // Compared with what is left, before anything is copied: a huge length neither wraps a sum
        // nor causes a large allocation.
        if (n > m_end - m_pos) return Fail(error, "event of " + std::to_string(n) + " bytes runs past its track");
        out->assign(m_bytes + m_pos, m_bytes + m_pos + n);
        m_pos += n;
        return true;
    }
    bool Fail(std::string* error, const std::string& what) const {
        *error = what + " at byte " + std::to_string(m_pos);
        return false;
    }

private:
    const uint8_t* m_bytes;
    size_t m_pos, m_end;
};

// Big-endian, `n` up to 4: the bytes 01 E0 give 480. The caller has already checked that `n` bytes
// exist.
uint32_t Be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Appends one track's events, with delta times summed into absolute ticks. A track whose bytes end
// between events without an End of Track is accepted. On failure the events read so far stay in
// the list.
bool ReadTrack(Reader& r, uint16_t track, std::vector<Event>* events, std::string* error) {
    uint32_t tick = 0;
    uint8_t running = 0;  // 0: no running status
    while (!r.AtEnd()) {
        uint32_t delta;
        if (!r.Vlq(&delta, error)) return false;
        // Summed in 64 bits, because a wrapped 32-bit tick would put later events before earlier
        // ones.
        if (uint64_t(tick) + delta > UINT32_MAX) return r.Fail(error, "track longer than 2^32 ticks");
        tick += delta;
        // `events` is shared by the tracks of a file, so the limit is for the file as a whole.
        if (events->size() >= kMaxEvents)
            return r.Fail(error, "more than " + std::to_string(kMaxEvents) + " events (the most a MIDI input may hold)");
        Event e;
        e.tick = tick;
        e.track = track;
        uint8_t b;
        if (!r.Byte(&b)) return r.Fail(error, "truncated event");
        // After 90 3C 40, the bytes 00 3E 40 are a delta of 0 and a second 0x90 message; 3E has
        // then already been consumed and must be stored here.
        if (b < 0x80) {  // running status: b is the first data byte
            if (!running) return r.Fail(error, "data byte " + Hex(b) + " without a running status");
            e.status = running;
            e.data.push_back(b);
        } else {
            e.status = b;
        }
        // Meta events leave `running` alone, so a channel message after one may still omit its
        // status; a sysex event clears it.
        if (e.status == 0xFF) {
            uint32_t length;
            if (!r.Byte(&e.type) || !r.Vlq(&length, error)) {
                // Vlq has written its own message, Byte has not. The test works because Parse
                // clears the string before the first track.
                if (error->empty()) r.Fail(error, "truncated meta event");
                return false;
            }
            e.kind = Kind::Meta;
            if (!r.Bytes(length, &e.data, error)) return false;
            // Taken before the move, after which `e` should not be relied on.
            const bool end = e.type == kMetaEndOfTrack;
            events->push_back(std::move(e));
            if (end) return true;  // anything after End of Track is not part of the track
            continue;
        }
        if (e.status == 0xF0 || e.status == 0xF7) {
            uint32_t length;
            if (!r.Vlq(&length, error)) return false;
            e.kind = Kind::Sysex;
            if (!r.Bytes(length, &e.data, error)) return false;
            running = 0;
            events->push_back(std::move(e));
            continue;
        }
        // F0, F7 and FF were handled above, so this rejects F1 to F6 and F8 to FE.
        if (e.status >= 0xF0) return r.Fail(error, "status byte " + Hex(e.status) + " is not allowed in a MIDI file");
        running = e.status;
        // Counts from what is already stored: under running status a two-byte message needs one
        // more byte, a one-byte message none.
        while (int(e.data.size()) < DataBytes(e.status)) {
            if (!r.Byte(&b)) return r.Fail(error, "truncated channel message");
            if (b >= 0x80) return r.Fail(error, "status byte " + Hex(b) + " inside a channel message");
            e.data.push_back(b);
        }
        events->push_back(std::move(e));
    }
    return true;
}

// Groups come out lowest first and are written in reverse, with the top bit set on all but the
// last: 200 becomes 0x81 0x48. The do-while makes 0 one byte; five groups hold any 32-bit value.
void PutVlq(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = v & 0x7F;
        v >>= 7;
    } while (v);
    while (n--) out.push_back(uint8_t(groups[n] | (n ? 0x80 : 0)));
}

// A delta time. A gap longer than the longest variable-length number (four bytes) is bridged
// by empty text events, each after the longest delta there is.
void PutDelta(std::vector<uint8_t>& out, uint32_t gap, uint8_t* running) {
    // The bridging text event interrupts running status, so `running` is cleared and the next
    // channel message writes its status byte again.
    for (; gap > kMaxDelta; gap -= kMaxDelta) {
        PutVlq(out, kMaxDelta);
        out.insert(out.end(), {0xFF, kMetaText, 0x00});
        *running = 0;
    }
    PutVlq(out, gap);
}

void PutBe(std::vector<uint8_t>& out, uint32_t v, int n) {
    while (n--) out.push_back(uint8_t(v >> (8 * n)));
}

}  // namespace

// Meaningful only for channel statuses, 0x80 to 0xEF; callers filter out the others first.
int DataBytes(uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2; }

bool Parse(const uint8_t* bytes, size_t size, File* out, std::string* error) {
    std::string local;
    if (!error) error = &local;
    error->clear();
    *out = File();
    // 14 bytes are the 8-byte chunk head and three 16-bit fields. The size test comes first,
    // guarding the reads and the `size - 8` below.
    if (size < 14 || Be(bytes, 4) != 0x4D546864)  // "MThd"
        return *error = "not a MIDI file (no MThd header)", false;
    const uint32_t header_length = Be(bytes + 4, 4);
    if (header_length < 6 || header_length > size - 8)
        return *error = "MThd header of " + std::to_string(header_length) + " bytes", false;
    const uint16_t format = uint16_t(Be(bytes + 8, 2));
    const uint16_t declared = uint16_t(Be(bytes + 10, 2));
    out->division = uint16_t(Be(bytes + 12, 2));
    if (format > 1) return *error = "MIDI file format " + std::to_string(format) + " (only 0 and 1 are read)", false;
    if (out->division == 0) return *error = "MIDI file with a division of 0 ticks", false;
    // The high byte is a negative frame rate in two's complement, the low byte ticks per frame:
    // 0xE728 is 25 frames of 40 ticks, or 1000 ticks a second.
    if (out->division & 0x8000) {
        const int fps = -int8_t(out->division >> 8);
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || (out->division & 0xFF) == 0)
            return *error = "MIDI file with an invalid SMPTE division " + Hex(out->division), false;
    }
    if (format == 0 && declared != 1)
        return *error = "format 0 MIDI file declares " + std::to_string(declared) + " tracks", false;
    out->format = format;

    // `pos` never passes `size`: the header length was checked and each chunk is checked before it
    // is skipped, so the subtractions below cannot wrap. A header longer than 6 bytes is skipped
    // whole.
    size_t pos = 8 + header_length;
    // Counts only MTrk chunks. Other chunks are stepped over, and whatever follows the last
    // declared track is ignored.
    while (out->tracks < declared) {
        if (size - pos < 8)
            return *error = "truncated MIDI file: " + std::to_string(out->tracks) + " of " +
                            std::to_string(declared) + " tracks", false;
        const uint32_t id = Be(bytes + pos, 4), length = Be(bytes + pos + 4, 4);
        if (length > size - pos - 8)
            return *error = "truncated MIDI file: chunk at byte " + std::to_string(pos) + " holds " +
                            std::to_string(length) + " bytes, the file " + std::to_string(size - pos - 8),
                   false;
        if (id == 0x4D54726B) {  // "MTrk"
            Reader r(bytes, pos + 8, pos + 8 + length);
            if (!ReadTrack(r, out->tracks, &out->events, error)) return false;
            ++out->tracks;
        }
        pos += 8 + length;
    }
    // Merges the tracks into one timeline. Being stable, the sort keeps the file's order for
    // events of one track on the same tick; TempoMap needs the list in tick order.
    std::stable_sort(out->events.begin(), out->events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
    });
    return true;
}

// `*unreadable` separates an I/O failure (true) from a file that was read but refused for its
// content (false). Unlike Parse, this needs a non-null `error`.
bool Read(const std::string& path, File* out, std::string* error, bool* unreadable) {
    const auto cannot = [&] { return *error = "cannot read " + path + ": " + strerror(errno), false; };
    bool local;
    if (!unreadable) unreadable = &local;
    *unreadable = true;
    *out = File();
    std::ifstream in(path, std::ios::binary);
    if (!in) return cannot();
    // The header first, so that a file of another kind (or a device) is not read at all.
    std::vector<uint8_t> bytes(14);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file shorter than 14 bytes sets only the end and fail bits, so it passes here and Parse
    // rejects it as not MIDI.
    if (in.bad()) return cannot();
    bytes.resize(size_t(in.gcount()));
    *unreadable = false;
    if (bytes.size() < 14 || Be(bytes.data(), 4) != 0x4D546864) return Parse(bytes.data(), bytes.size(), out, error);
    const size_t kPiece = 1 << 16;
    while (in) {
        // Tested before each piece, so an input that does not end is abandoned soon after the
        // limit.
        if (bytes.size() > kMaxFileBytes)
            return *error = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB (the most a MIDI input may be)", false;
        const size_t had = bytes.size();
        bytes.resize(had + kPiece);
        in.read(reinterpret_cast<char*>(bytes.data() + had), std::streamsize(kPiece));
        bytes.resize(had + size_t(in.gcount()));
    }
    if (in.bad()) return *unreadable = true, cannot();
    return Parse(bytes.data(), bytes.size(), out, error);
}

// Format 0 merges all events into one track; format 1 writes tracks up to the highest number used,
// including empty ones in between. End of Track events in `file` are dropped, and each track gets
// a single new one.
std::vector<uint8_t> Encode(const File& file, uint32_t end_tick) {
    uint16_t tracks = 1;
    if (file.format == 1)
        for (const Event& e : file.events) tracks = std::max<uint16_t>(tracks, uint16_t(e.track + 1));
    std::vector<uint8_t> out;
    PutBe(out, 0x4D546864, 4);
    PutBe(out, 6, 4);
    PutBe(out, file.format, 2);
    PutBe(out, tracks, 2);
    PutBe(out, file.division, 2);
    for (uint16_t t = 0; t < tracks; ++t) {
        std::vector<const Event*> mine;
        for (const Event& e : file.events)
            if ((file.format == 0 || e.track == t) && !(e.kind == Kind::Meta && e.type == kMetaEndOfTrack))
                mine.push_back(&e);
        // Tick order keeps `e->tick - now` from going below zero; stability keeps simultaneous
        // events in their given order.
        std::stable_sort(mine.begin(), mine.end(), [](const Event* a, const Event* b) { return a->tick < b->tick; });
        std::vector<uint8_t> body;
        uint32_t now = 0;
        uint8_t running = 0;
        for (const Event* e : mine) {
            // Must come before the status comparison, since bridging a long gap clears `running`.
            PutDelta(body, e->tick - now, &running);
            now = e->tick;
            if (e->kind == Kind::Channel) {
                if (e->status != running) body.push_back(e->status);
                running = e->status;
                body.insert(body.end(), e->data.begin(), e->data.end());
                continue;
            }
            running = 0;
            body.push_back(e->kind == Kind::Meta ? 0xFF : e->status);
            if (e->kind == Kind::Meta) body.push_back(e->type);
            PutVlq(body, uint32_t(e->data.size()));
            body.insert(body.end(), e->data.begin(), e->data.end());
        }
        // An `end_tick` before the last event is raised to that event's tick, so the subtraction
        // cannot wrap.
        PutDelta(body, std::max(now, end_tick) - now, &running);
        body.insert(body.end(), {0xFF, kMetaEndOfTrack, 0x00});
        PutBe(out, 0x4D54726B, 4);
        // The chunk's length precedes its data, hence the separate `body`.
        PutBe(out, uint32_t(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// Status in the low byte, then the data bytes: 90 3C 40 packs to 0x00403C90. Data past the second
// byte is left out.
uint32_t Word(const Event& e) {
    uint32_t w = e.status;
    for (size_t i = 0; i < e.data.size() && i < 2; ++i) w |= uint32_t(e.data[i]) << (8 * (i + 1));
    return w;
}

// The inverse of Word for channel messages. Data bytes are masked to seven bits; tick and track
// are left to the caller, and a refused word leaves `*e` unchanged.
bool FromWord(uint32_t word, Event* e) {
    const uint8_t status = uint8_t(word);
    if (status < 0x80 || status >= 0xF0) return false;
    e->kind = Kind::Channel;
    e->status = status;
    e->data.assign({uint8_t((word >> 8) & 0x7F)});
    if (DataBytes(status) == 2) e->data.push_back(uint8_t((word >> 16) & 0x7F));
    return true;
}

// The tempo is stored in three bytes, so only its low 24 bits survive: 500000 becomes 07 A1 20.
// The caller sets the tick.
Event TempoEvent(uint32_t tempo) {
    Event e;
    e.kind = Kind::Meta;
    e.status = 0xFF;
    e.type = kMetaTempo;
    e.data = {uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)};
    return e;
}

// Seeks a division and tempo that make one tick last exactly one sample. At 48000 Hz that is 24000
// ticks per quarter of half a second. Divisions stop at 0x7FFF because the top bit marks SMPTE.
uint16_t SampleDivision(uint32_t rate, uint32_t* tempo) {
    *tempo = 500000;
    if (rate % 2 == 0 && rate / 2 <= 0x7FFF) return uint16_t(rate / 2);
    // division ticks per quarter of tempo microseconds: division * 1000000 / tempo per second.
    for (uint32_t division = 0x7FFF; division > 0; --division) {
        const uint64_t scaled = uint64_t(division) * 1000000u;
        // Accepts only a whole tempo that fits three bytes. For 96000 Hz the first hit is division
        // 32760 with tempo 341250.
        if (scaled % rate == 0 && scaled / rate <= 0xFFFFFF) {
            *tempo = uint32_t(scaled / rate);
            return uint16_t(division);
        }
    }
    // No exact pair exists: with the tempo still 500000 this gives 1920 ticks a second, and ticks
    // no longer equal samples.
    return 960;
}

// ---- tempo map --------------------------------------------------------------------------------

TempoMap::TempoMap(uint16_t division, uint32_t tempo) {
    // Time is kept as an integer numerator over one fixed denominator, so tempo changes add no
    // rounding error. The first entry, at tick 0, must exist: Numerator relies on it.
    if (division & 0x8000) {  // SMPTE: frames per second times ticks per frame, tempo unused
        const int fps = -int8_t(division >> 8);
        // 29 stands for 29.97 frames, hence the factor of 100. With 25 frames of 40 ticks, each
        // tick adds 100 over 100000, one millisecond.
        m_denominator = uint64_t(fps == 29 ? 2997 : fps * 100) * (division & 0xFF);
        m_changes.push_back({0, 0, 100});
    } else {  // ticks per quarter note: microseconds per quarter note / ticks per quarter
        // With division 480 and tempo 500000, 480 ticks add 240000000 over 480000000, half a
        // second.
        m_denominator = uint64_t(division) * 1000000u;
        m_changes.push_back({0, 0, tempo});
    }
}

// 500000 holds until the first tempo event. Events must be in tick order, as Parse leaves them.
TempoMap::TempoMap(const File& file) : TempoMap(file.division, 500000) {
    if (file.division & 0x8000) return;
    for (const Event& e : file.events) {
        if (e.kind != Kind::Meta || e.type != kMetaTempo || e.data.size() != 3) continue;
        const uint32_t tempo = Be(e.data.data(), 3);
        // Among changes on one tick the last wins; at tick 0 this replaces the default.
        if (e.tick == m_changes.back().tick) {
            m_changes.back().rate = tempo;
        } else {
            // Numerator runs before the new entry is added, so the time up to this tick is counted
            // at the earlier tempos.
            m_changes.push_back({e.tick, Numerator(e.tick), tempo});
        }
    }
}

// Finds the last change at or before `tick` and extends it at its rate. The entry at tick 0 keeps
// `it - 1` valid.
uint64_t TempoMap::Numerator(uint32_t tick) const {
    auto it = std::upper_bound(m_changes.begin(), m_changes.end(), tick,
                               [](uint32_t t, const Change& c) { return t < c.tick; });
    const Change& c = *(it - 1);
    return c.numerator + uint64_t(tick - c.tick) * c.rate;
}

double TempoMap::Seconds(uint32_t tick) const { return double(Numerator(tick)) / double(m_denominator); }

uint64_t TempoMap::Clock(uint32_t tick, uint32_t rate) const {
    // n / d * rate, rounded, without overflow: whole seconds and the remainder apart.
    const uint64_t n = Numerator(tick), d = m_denominator;
    // Adding d / 2 rounds to the nearest sample: with division 480 and tempo 500000, tick 1 at
    // 44100 Hz is 45.94 and gives 46.
    return n / d * rate + ((n % d) * rate + d / 2) / d;
}

// Nearest tick to a sample clock, by binary search; this works because Clock does not decrease as
// ticks grow. Clocks beyond the last tick give UINT32_MAX.
uint32_t TempoMap::TickAt(uint64_t clock, uint32_t rate) const {
    uint64_t lo = 0, hi = UINT32_MAX;  // first tick whose clock is >= clock
    if (Clock(uint32_t(hi), rate) < clock) return uint32_t(hi);
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (Clock(uint32_t(mid), rate) >= clock) hi = mid;
        else lo = mid + 1;
    }
    const uint32_t t = uint32_t(lo);
    if (t == 0 || Clock(t, rate) == clock) return t;
    // A tie goes to the earlier tick. If ticks 1 and 2 fall on clocks 50 and 100, clock 75 gives
    // tick 1 and clock 76 gives tick 2.
    return clock - Clock(t - 1, rate) <= Clock(t, rate) - clock ? t - 1 : t;
}

}  // namespace smf

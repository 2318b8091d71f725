// files/smf.h - Standard MIDI Files, formats 0 and 1: a reader, a writer, and the tempo map that turns
// ticks into sample clocks and back. Standard library only.
//
// Reading is strict about structure (every length inside its chunk, every data byte below 0x80)
// and lenient where files in the wild differ: unknown chunks are skipped, a track without an
// End of Track ends at its chunk's end, and running status survives meta events (a system
// exclusive event cancels it).
#ifndef MODHOST_FILES_SMF_H
#define MODHOST_FILES_SMF_H

#include <stdint.h>

#include <string>
#include <vector>

namespace smf {

enum class Kind : uint8_t {
    Channel,  // a channel message, 0x80-0xEF with its one or two data bytes
    Sysex,    // an F0 or F7 event; `data` is what follows the length, as stored
    Meta      // an FF event; `type` is its type, `data` its payload
};

struct Event {
    uint32_t tick = 0;        // absolute time in ticks from the start of its track
    uint16_t track = 0;       // index of the MTrk chunk it came from (0 in format 0)
    Kind kind = Kind::Channel;
    uint8_t status = 0;       // Channel: the status byte; Sysex: 0xF0 or 0xF7; Meta: 0xFF
    uint8_t type = 0;         // Meta: the meta type (0x51 tempo, 0x2F end of track, ...)
    std::vector<uint8_t> data;  // Channel: the data bytes; Sysex, Meta: the payload
};

constexpr uint8_t kMetaText = 0x01;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;

struct File {
    uint16_t format = 0;    // 0 or 1
    uint16_t division = 480;  // ticks per quarter note, or (bit 15 set) SMPTE frames and ticks
    uint16_t tracks = 0;    // number of MTrk chunks read
    // Every event of every track, End of Track included, ordered by tick; at equal ticks by
    // track, then in file order.
    std::vector<Event> events;
};

// Number of data bytes after a channel status byte: 1 for 0xC0-0xDF, else 2.
int DataBytes(uint8_t status);

// The longest delta time a file can store: four 7-bit groups.
constexpr uint32_t kMaxDelta = 0x0FFFFFFF;
// What a file may hold, so that what it costs in memory stays bounded: bytes (Read), and
// events of all tracks together (Parse).
constexpr size_t kMaxFileBytes = size_t(64) << 20;
constexpr size_t kMaxEvents = size_t(1) << 22;

// Parses a file held in memory. On failure answers false and puts one line into *error that
// says what is wrong and at which byte offset.
bool Parse(const uint8_t* bytes, size_t size, File* out, std::string* error);
// Reads the file at path: its header first (a file without one is refused after 14 bytes),
// then the rest, up to kMaxFileBytes. *unreadable (if given) tells a file that could not be
// read from one that is no MIDI file of ours.
bool Read(const std::string& path, File* out, std::string* error, bool* unreadable = nullptr);

// Encodes `file`: format 0 writes every event into one track whatever its `track`, format 1
// one MTrk per track number up to the highest one used. Each track is ordered by tick
// (stable), its End of Track events are dropped and one is written at its last tick (or at
// `end_tick`, when that is later). Channel messages use running status. A gap of more than
// kMaxDelta ticks is bridged by empty text events (FF 01 00).
std::vector<uint8_t> Encode(const File& file, uint32_t end_tick = 0);

// The 32-bit message word of a channel message: status | data1 << 8 | data2 << 16.
uint32_t Word(const Event& e);
// A channel message from a word: the status from the low byte (0x80-0xEF, else false), the
// data bytes from the next ones, each masked to 7 bits.
bool FromWord(uint32_t word, Event* e);

// A tempo event (FF 51) of `tempo` microseconds per quarter note, at tick 0.
Event TempoEvent(uint32_t tempo);

// A division in ticks per quarter note, and in *tempo a tempo, at which one tick is one sample
// at `rate`: rate / 2 ticks at 500000 microseconds where that fits, else the most ticks that do
// at another tempo; where none do, 960 ticks at 500000.
uint16_t SampleDivision(uint32_t rate, uint32_t* tempo);

// Times of ticks in seconds and in sample clocks, from the file's division and its tempo
// events (on every track; 500000 microseconds per quarter note before the first). A tick's
// time is an exact fraction of a second; its sample clock is that time times the rate,
// rounded to the nearest integer, halves upwards.
class TempoMap {
public:
    explicit TempoMap(const File& file);
    // A map without tempo events: division `division`, tempo `tempo` microseconds per quarter.
    TempoMap(uint16_t division, uint32_t tempo);

    double Seconds(uint32_t tick) const;
    uint64_t Clock(uint32_t tick, uint32_t rate) const;
    // The tick for a sample clock: the first tick whose clock is `clock`, or else the tick
    // whose clock is nearest (the earlier one at a tie).
    uint32_t TickAt(uint64_t clock, uint32_t rate) const;

private:
    struct Change {
        uint32_t tick;
        uint64_t numerator;  // time of `tick` as numerator / m_denominator seconds
        uint32_t rate;       // numerator units per tick from here on
    };
    uint64_t Numerator(uint32_t tick) const;
    uint64_t m_denominator = 1;
    std::vector<Change> m_changes;  // by tick; the first at tick 0
};

}  // namespace smf

#endif  // MODHOST_FILES_SMF_H

// core/notes.cpp - the notes a stream of MIDI messages leaves sounding.
#include "core/notes.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "se/se_signals.h"

namespace modhost {

// Replays messages in clock order against a table of open note-ons, and what remains in the table
// is the answer. The list is taken by value because it is sorted here. NoteText words one result
// for a report.
std::vector<SoundingNote> SoundingNotes(std::vector<sehost::MidiMessage> messages) {
    std::stable_sort(messages.begin(), messages.end(),
                     [](const sehost::MidiMessage& a, const sehost::MidiMessage& b) { return a.clock < b.clock; });
    // By pin, channel and key: the clocks of the note-ons still sounding, oldest first.
    std::map<std::tuple<int32_t, int32_t, int32_t>, std::vector<uint32_t>> sounding;
    for (const sehost::MidiMessage& m : messages) {
        const int32_t type = se::MidiType(m.message), channel = se::MidiChannel(m.message);
        // For a control change this same byte is the controller number, compared with 120 and 123
        // below.
        const int32_t key = se::MidiData1(m.message) & 0x7F, value = se::MidiData2(m.message);
        if (type == se::MIDI_NOTE_ON && value != 0) {
            sounding[{m.pin, channel, key}].push_back(m.clock);
        } else if (type == se::MIDI_NOTE_ON || type == se::MIDI_NOTE_OFF) {
            auto it = sounding.find({m.pin, channel, key});
            // The clocks were appended in order, so the first is the oldest: with 100 and 300
            // open, a note-off leaves 300.
            if (it != sounding.end() && !it->second.empty()) it->second.erase(it->second.begin());
        } else if (type == se::MIDI_CONTROL_CHANGE && (key == 120 || key == 123)) {
            for (auto& [note, clocks] : sounding)
                if (std::get<0>(note) == m.pin && std::get<1>(note) == channel) clocks.clear();
        }
    }
    std::vector<SoundingNote> out;
    for (const auto& [note, clocks] : sounding)
        for (uint32_t clock : clocks) out.push_back({std::get<0>(note), std::get<1>(note), std::get<2>(note), clock});
    // The table yields notes by pin, channel and key; the stable sort puts clocks first and keeps
    // that order for ties.
    std::stable_sort(out.begin(), out.end(),
                     [](const SoundingNote& a, const SoundingNote& b) { return a.clock < b.clock; });
    return out;
}

// Channels count from 0 inside and from 1 in the text.
std::string NoteText(const SoundingNote& note) {
    return "note " + std::to_string(note.key) + " on channel " + std::to_string(note.channel + 1) +
           " (from clock " + std::to_string(note.clock) + ")";
}

}  // namespace modhost

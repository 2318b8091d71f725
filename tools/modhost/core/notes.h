// core/notes.h - which notes a stream of MIDI messages leaves sounding: for validate's note
// checks and render's summary.
#ifndef MODHOST_CORE_NOTES_H
#define MODHOST_CORE_NOTES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sehost/host.h"

namespace modhost {

// A note that began and has not ended.
struct SoundingNote {
    int32_t pin;
    int32_t channel;  // 0-15
    int32_t key;      // 0-127
    uint32_t clock;   // of its note-on
};

// The notes still sounding after `messages`, taken in the order of their clocks (messages at
// one clock in the order given), by pin, channel and key. A note-on of velocity above 0 starts
// a note; a note-off, or a note-on of velocity 0, ends the oldest note sounding on its key, and
// a note-off for a key that sounds nothing ends nothing; controllers 120 (all sound off) and
// 123 (all notes off) end every note of their channel. Two note-ons on one key are two notes.
std::vector<SoundingNote> SoundingNotes(std::vector<sehost::MidiMessage> messages);

// `note 60 on channel 1 (from clock 300)`.
std::string NoteText(const SoundingNote& note);

}  // namespace modhost

#endif  // MODHOST_CORE_NOTES_H

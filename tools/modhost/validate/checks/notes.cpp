// validate/checks/notes.cpp - process.notes: every note a module starts on a MIDI output ends,
// once every note sent in has ended. A host (and a player) holds a note that began until it
// hears its end, so a module that loses a note-off leaves a key sounding for good.
#include <stdio.h>

#include <algorithm>

#include "validate/checks.h"
#include "validate/common.h"
#include "core/core.h"

namespace modhost {

namespace {

bool ChangesSettings(const Stimulus& s) {
    for (const Action& a : s.actions)
        if ((a.kind == Action::List || a.kind == Action::Setting) && a.clock > 0) return true;
    return false;
}

// The notes sent in, as the host handed them over.
std::vector<sehost::MidiMessage> NotesIn(const Stimulus& s) {
    std::vector<sehost::MidiMessage> in;
    for (const Action& a : s.actions)
        if (a.kind == Action::Midi) in.push_back({a.pin, a.clock, a.midi});
    return in;
}

// What a render left sounding, as a text, or "".
std::string Stuck(const Rendering& r, uint32_t length) {
    const std::vector<SoundingNote> stuck = SoundingNotes(r.midi);
    if (stuck.empty()) return "";
    std::string text = "on " + r.PinText(stuck.front().pin) + ", " + NoteText(stuck.front()) +
                       " still sounds at the end (clock " + std::to_string(length) + ")";
    if (stuck.size() > 1) text += ", and " + std::to_string(stuck.size() - 1) + " more";
    return text;
}

}  // namespace

void CheckNotes(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    bool midi_in = false, midi_out = false;
    for (const sehost::PinDescription& d : pins)
        if (d.pin_index >= 0 && d.datatype == DT_MIDI) (d.direction == DR_IN ? midi_in : midi_out) = true;
    if (!midi_in || !midi_out) {
        ctx.note = "no MIDI input and output: nothing to judge";
        return;
    }
    int warned = 0;
    for (int round = 0; round < ctx.level; ++round) {
        const Stimulus changing = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        const Stimulus held = WithSettingsHeld(changing);
        Expect(SoundingNotes(NotesIn(held)).empty(), "a stimulus whose notes all end", "notes left sounding");
        RenderSetup setup;
        setup.block_size = RandomBlock(ctx);
        setup.honour_sleep = round % 2 == 0;  // the first round sleeps: notes held across a sleep
        const std::string stuck = Stuck(Rendered(ctx, held, setup), held.length);
        Expect(stuck.empty(),
               "every note started on a MIDI output ended, once every note sent in has ended and no "
               "setting changed (" + SetupText(setup) + ")",
               stuck);
        if (!ChangesSettings(changing)) continue;
        const std::string after_change = Stuck(Rendered(ctx, changing, setup), changing.length);
        if (!after_change.empty() && warned++ == 0)
            ctx.Warn("with settings changed while notes were held, " + after_change + " (" + SetupText(setup) +
                     "): a note-off that follows the new setting instead of its note-on leaves the note sounding");
    }
    ctx.note = "every note ended in " + std::to_string(ctx.level) + " renders with settings held" +
               (warned ? "; notes stuck after a setting change in " + std::to_string(warned) : "");
}

}  // namespace modhost

// render/picture/roll.cpp - MIDI rows as a piano roll: the messages read into notes and marks,
// the lanes and pitch axes they are drawn on, and the rows drawn lane by lane.
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <tuple>

#include "render/picture/canvas.h"

namespace modhost {
namespace picture {

namespace {

// Turns the MIDI words of a row into notes and marks, finds the lanes and pitch range they need,
// and writes them as SVG. ReadRoll comes first; its rolls go through MidiAxis::Take, then Finish
// runs once per axis, and DrawMidiRow can then place things by the finished axis. A word holds the
// status in its low byte and the two data bytes above it. The data bytes are masked to 7 bits, so
// a pitch is always 0 to 127, which the tables and axes below rely on.
uint8_t StatusOf(uint32_t word) { return uint8_t(word); }
int Data1(uint32_t word) { return int(word >> 8) & 0x7F; }
int Data2(uint32_t word) { return int(word >> 16) & 0x7F; }

// System messages, and words that are no MIDI status at all, go to the system lane.
int LaneOf(uint32_t word) {
    const uint8_t status = StatusOf(word);
    // The low four bits of a channel message are its channel: status 0x93 goes to lane 3, which
    // LaneName shows as "ch 4".
    return status >= 0x80 && status < 0xF0 ? status & 0x0F : kSystemLane;
}

std::string NoteName(int pitch) {
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Pitch 61 gives names[1] and 61 / 12 - 1 = 4, so C#4; pitch 0 is C-1. A negative pitch must
    // not get here, as it would index before the table.
    return names[pitch % 12] + std::to_string(pitch / 12 - 1);  // 60 is C4
}

std::string LaneName(int lane) { return lane == kSystemLane ? "system" : "ch " + std::to_string(lane + 1); }

std::string Describe(uint32_t word) {
    const uint8_t status = StatusOf(word);
    const int a = Data1(word), b = Data2(word);
    char hex[16];
    snprintf(hex, sizeof hex, "0x%02X", status);
    switch (status & 0xF0) {
        // ReadRoll turns a note-off into a mark only if it found no note to end, and a note-on
        // only if its velocity is 0 as well, so these two texts hold for any mark.
        case 0x80: return "note-off " + NoteName(a) + " with no note sounding";
        case 0x90: return "note-on " + NoteName(a) + " velocity 0 with no note sounding";
        case 0xA0: return "key pressure " + NoteName(a) + " " + std::to_string(b);
        case 0xB0: return "control " + std::to_string(a) + " = " + std::to_string(b);
        case 0xC0: return "program " + std::to_string(a);
        case 0xD0: return "channel pressure " + std::to_string(a);
        // Data 2 holds the upper seven bits and data 1 the lower. The wheel at rest sends 64 and
        // 0, which is 8192 and so 0 here; the range is -8192 to 8191.
        case 0xE0: return "pitch bend " + std::to_string((b << 7 | a) - 8192);
        default: return std::string(status >= 0xF0 ? "system message " : "word, status ") + hex;
    }
}

// The pitch labels of a lane: every C with a line across, and the lowest and highest pitch
// played where they do not crowd a C.
void DrawPitches(Canvas& cv, const MidiLane& axis, double top) {
    // The highest pitch is at the top, and the half steps to the middle of its semitone: with high
    // 61 and 6 pixels a semitone, pitch 60 is centred 1.5 * 6 = 9 pixels below the top.
    auto centre = [&](int pitch) { return top + (axis.high - pitch + 0.5) * axis.semitone; };
    std::vector<double> placed;
    auto label = [&](int p) {
        const double y = centre(p);
        // Labels closer than 10 pixels would overlap, so whichever was placed first stays. The Cs
        // go first and never crowd one another, since an octave is at least 12 * 2 = 24 pixels
        // high.
        for (double other : placed)
            if (std::fabs(other - y) < 10) return;
        placed.push_back(y);
        cv.Text(kLeft - 3, y + 3, NoteName(p), "text-anchor=\"end\" font-size=\"9\" fill=\"#777777\"");
    };
    for (int p = axis.low; axis.played && p <= axis.high; ++p)
        if (p % 12 == 0) {
            cv.s += "<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kLeft + cv.columns) + "\" y1=\"" +
                    Num(centre(p)) + "\" y2=\"" + Num(centre(p)) + "\" stroke=\"#e4e4e4\"/>\n";
            label(p);
        }
    if (axis.played) {
        label(axis.low + 1);
        label(axis.high - 1);
    }
}

// A lane of more notes than kMostNoteBars, as density: per pitch, each run of pixel columns in
// which as many notes sound is one bar, darker the more there are (1, 2, 3 to 4, 5 and more).
// So the picture of a dense lane is at most one bar per pitch and run of columns, however many
// notes it holds.
void DrawDensity(Canvas& cv, const Layout& l, int lane, double top, size_t notes) {
    const MidiLane& axis = l.axis->lanes[size_t(lane)];
    const char* colour = RowColour(l.row->output);
    const size_t columns = cv.columns;
    // How many notes sound in each column, per pitch: +1 where a note begins, -1 after it ends.
    std::vector<int32_t> changes(128 * (columns + 1), 0);
    // The lower of the two bounds catches the render's length, which maps one column past the
    // last.
    auto column = [&](uint64_t clock) { return std::min(columns - 1, size_t(std::max(0.0, cv.X(clock) - kLeft))); };
    for (const Note& n : l.roll->notes) {
        if (n.lane != lane) continue;
        int32_t* row = &changes[size_t(n.pitch) * (columns + 1)];
        ++row[column(n.on)];
        // A note sounds up to the clock before its off, so the count drops in the column after
        // that one. At one clock per column, a note from 3 to 5 adds 1 at column 3 and takes it
        // away at 5, sounding in 3 and 4. A note of no length still counts in its own column. The
        // spare slot at the end of each pitch's row takes the drop of a note that reaches the last
        // column.
        --row[std::max(column(n.on), column(n.off > n.on ? n.off - 1 : n.on)) + 1];
    }
    cv.s += "<g class=\"density\" data-notes=\"" + std::to_string(notes) + "\"><title>" + LaneName(lane) + ": " +
            std::to_string(notes) + " notes, drawn as how many sound in each column</title>\n";
    auto level = [](int32_t sounding) { return sounding <= 0 ? 0 : sounding == 1 ? 1 : sounding == 2 ? 2 : sounding <= 4 ? 3 : 4; };
    for (int pitch = std::max(0, axis.low); axis.played && pitch <= std::min(127, axis.high); ++pitch) {
        const int32_t* row = &changes[size_t(pitch) * (columns + 1)];
        int32_t sounding = 0;
        size_t from = 0;
        int shade = 0;
        // Runs one step past the last column, where the level is taken as 0, so that a run still
        // open at the right edge gets written.
        for (size_t c = 0; c <= columns; ++c) {
            if (c < columns) sounding += row[c];
            const int now = c < columns ? level(sounding) : 0;
            // A bar is written when the level changes, for the columns from `from` up to but not
            // including c. Levels 0, 1, 1, 2, 0 give a bar at column 1 of width 2 and a darker one
            // at column 3 of width 1.
            if (now == shade) continue;
            if (shade > 0)
                cv.s += "<rect x=\"" + Num(kLeft + double(from)) + "\" y=\"" + Num(top + (axis.high - pitch) * axis.semitone) +
                        "\" width=\"" + Num(double(c - from)) + "\" height=\"" + Num(std::max(1.0, axis.semitone)) +
                        "\" fill=\"" + colour + "\" fill-opacity=\"" + Num(0.2 * (shade + 1)) + "\"/>\n";
            shade = now;
            from = c;
        }
    }
    cv.s += "</g>\n";
}

// A lane's notes as bars, their opacity the velocity; a note with no note-off ends in an arrowhead.
// A lane of more than kMostNoteBars notes is drawn as density. Answers whether there was any.
bool DrawNotes(Canvas& cv, const Layout& l, int lane, double top) {
    const MidiLane& axis = l.axis->lanes[size_t(lane)];
    const char* colour = RowColour(l.row->output);
    auto pitch_y = [&](int pitch) { return top + (axis.high - pitch) * axis.semitone; };
    size_t notes = 0;
    // Counted before anything is drawn, as the total decides between bars and density; a lane of
    // exactly kMostNoteBars notes still gets bars.
    for (const Note& n : l.roll->notes) notes += n.lane == lane;
    if (notes > kMostNoteBars) {
        DrawDensity(cv, l, lane, top, notes);
        return true;
    }
    bool any = false;
    for (const Note& n : l.roll->notes) {
        if (n.lane != lane) continue;
        any = true;
        // At least a pixel wide, so that a short note in a long render can still be seen.
        const double x = cv.X(n.on), w = std::max(1.0, cv.X(n.off) - x);
        // The opacity starts at 0.35 so that soft notes stay visible: velocity 64 gives about 0.68
        // and 127 gives 1.
        cv.s += "<rect class=\"note\" data-note=\"" + std::to_string(n.pitch) + "\" data-velocity=\"" +
                std::to_string(n.velocity) + "\" data-on=\"" + std::to_string(n.on) + "\" data-off=\"" +
                std::to_string(n.off) + "\"" + (n.held ? " data-held=\"1\"" : "") + " x=\"" + Num(x) + "\" y=\"" +
                Num(pitch_y(n.pitch)) + "\" width=\"" + Num(w) + "\" height=\"" + Num(std::max(1.0, axis.semitone)) +
                "\" fill=\"" + colour + "\" fill-opacity=\"" + Num(0.35 + 0.65 * n.velocity / 127.0) + "\"><title>" +
                LaneName(lane) + " " + NoteName(n.pitch) + " velocity " + std::to_string(n.velocity) + ", " +
                cv.Seconds(n.on) + (n.held ? " to the end (no note-off)" : " to " + cv.Seconds(n.off)) +
                "</title></rect>\n";
        if (n.held)  // an arrowhead at the end: still sounding
            cv.s += "<path d=\"M" + Num(x + w) + "," + Num(pitch_y(n.pitch) + axis.semitone / 2) +
                    " l-7,-4 l0,8 z\" fill=\"" + colour + "\"/>\n";
    }
    return any;
}

// A lane's other messages as marks: messages of one kind at one place in one pixel column are
// one mark. Answers whether there was any.
bool DrawMarks(Canvas& cv, const Layout& l, int lane, double top) {
    const MidiLane& axis = l.axis->lanes[size_t(lane)];
    const char* colour = RowColour(l.row->output);
    auto pitch_y = [&](int pitch) { return top + (axis.high - pitch) * axis.semitone; };
    // The key is pixel column, pitch and status byte; the value is the first message found there
    // and how many there were. The pointers go into the roll's marks, which do not change while
    // drawing.
    std::map<std::tuple<uint32_t, int, uint8_t>, std::pair<const Mark*, int>> marks;
    // The map sorts by its key, so this list keeps the order in which the marks first came.
    std::vector<std::tuple<uint32_t, int, uint8_t>> order;
    for (const Mark& m : l.roll->marks) {
        if (m.lane != lane) continue;
        const auto key = std::make_tuple(uint32_t(cv.X(m.clock) - kLeft), m.pitch, StatusOf(m.word));
        // The count starts at 0 because the increment below runs for a new key and a known one
        // alike. For a known key emplace changes nothing, so the mark keeps its first message.
        // Five control changes on one channel in one column become one diamond that describes the
        // first and says "and 4 more here".
        auto [it, fresh] = marks.emplace(key, std::make_pair(&m, 0));
        if (fresh) order.push_back(key);
        ++it->second.second;
    }
    for (const auto& key : order) {
        const auto& [m, count] = marks[key];
        const double x = cv.X(m->clock);
        // A mark without a pitch is centred 5 pixels down, so that its diamond, 4 pixels each way,
        // stays inside the lane.
        const double y = m->pitch < 0 ? top + 5 : pitch_y(m->pitch) + axis.semitone / 2;
        cv.s += "<g class=\"mark\" data-clock=\"" + std::to_string(m->clock) + "\" data-status=\"" +
                std::to_string(StatusOf(m->word)) + "\" data-count=\"" + std::to_string(count) + "\"><title>" +
                Describe(m->word) + " at " + cv.Seconds(m->clock) +
                (count > 1 ? " (and " + std::to_string(count - 1) + " more here)" : "") + "</title><path d=\"M" +
                Num(x) + "," + Num(y - 4) + " l4,4 l-4,4 l-4,-4 z\" fill=\"" + colour +
                "\" stroke=\"white\" stroke-width=\"0.5\"/></g>\n";
    }
    return !order.empty();
}

// One lane of a piano roll: its octave lines, its notes as bars and its other messages as marks.
void DrawLane(Canvas& cv, const Layout& l, int lane, double top) {
    const MidiLane& axis = l.axis->lanes[size_t(lane)];
    const double h = axis.height;
    const char* colour = RowColour(l.row->output);
    cv.s += "<g class=\"lane\" data-channel=\"" + (lane == kSystemLane ? std::string("system") : std::to_string(lane + 1)) +
            "\"" + (lane == kSystemLane ? "" : " data-low=\"" + std::to_string(axis.low) + "\" data-high=\"" +
            std::to_string(axis.high) + "\"") + ">\n";
    cv.Text(kLeft - 24, top + h / 2 + 4, LaneName(lane), std::string("text-anchor=\"end\" font-size=\"11\" fill=\"") +
                                                              colour + "\" font-weight=\"bold\"");
    // Drawn before the notes so that the lines across lie behind the bars.
    if (lane != kSystemLane) DrawPitches(cv, axis, top);
    const bool notes = DrawNotes(cv, l, lane, top);
    // DrawMarks must stay on the left: behind `!notes &&` it would not be called for a lane that
    // has notes, and the marks would be lost. A lane can be empty here when it is on the common
    // axis because another row uses it.
    if (!DrawMarks(cv, l, lane, top) && !notes)
        cv.Text(kLeft + 6, top + h / 2 + 4, "no messages", "font-size=\"10\" fill=\"#999999\" font-style=\"italic\"");
    cv.s += "</g>\n";
}

}  // namespace

Roll ReadRoll(const Plot::Row& row, uint64_t length) {
    Roll roll;
    auto events = row.events;
    // The sort has to be stable, since messages at one clock count in the order sent. If a note-on
    // and its note-off at the same clock changed places, the off would find nothing to end and the
    // note would be held to the end.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Holds indices, not pointers, because roll.notes grows and may move its elements.
    std::map<std::pair<int, int>, std::deque<size_t>> sounding;  // (lane, pitch) -> notes
    for (const auto& [clock, word] : events) {
        const int lane = LaneOf(word), kind = StatusOf(word) & 0xF0, pitch = Data1(word);
        roll.lanes[size_t(lane)] = true;
        const bool is_note = lane != kSystemLane && (kind == 0x80 || kind == 0x90);
        if (is_note && kind == 0x90 && Data2(word) > 0) {
            sounding[{lane, pitch}].push_back(roll.notes.size());
            // Starts out as held to the render's end; a matching note-off later corrects both
            // fields.
            roll.notes.push_back({clock, length, lane, pitch, Data2(word), true});
        } else if (is_note && !sounding[{lane, pitch}].empty()) {
            auto& queue = sounding[{lane, pitch}];
            // The oldest note ends first. With note-ons at 10 and 20 and one note-off at 30 on the
            // same pitch, the first note becomes 10 to 30 and the second stays held.
            Note& n = roll.notes[queue.front()];
            queue.pop_front();
            n.off = clock;
            n.held = false;
        } else {
            roll.marks.push_back({clock, word, lane, is_note ? pitch : -1});
        }
        // Counts note-offs that ended nothing too, so that their marks, drawn at their pitch, fall
        // within the lane's axis.
        if (is_note) {
            roll.low[size_t(lane)] = std::min(roll.low[size_t(lane)], pitch);
            roll.high[size_t(lane)] = std::max(roll.high[size_t(lane)], pitch);
        }
    }
    return roll;
}

// Only ever widens, so the rolls can come in any order. A lane without notes brings low 128 and
// high -1, which change nothing. Must not follow Finish, which replaces those starting values.
void MidiAxis::Take(const Roll& r) {
    for (size_t i = 0; i < lanes.size(); ++i) {
        lanes[i].used = lanes[i].used || r.lanes[i];
        lanes[i].low = std::min(lanes[i].low, r.low[i]);
        lanes[i].high = std::max(lanes[i].high, r.high[i]);
    }
}

void MidiAxis::Finish() {
    // Stops before the system lane, which has no pitches and keeps its default height.
    for (size_t i = 0; i < kSystemLane; ++i) {
        MidiLane& l = lanes[i];
        l.played = l.high >= 0;
        if (!l.played) l.low = l.high = 60;
        l.low = std::max(0, l.low - 1);
        l.high = std::min(127, l.high + 1);
        const int semitones = l.high - l.low + 1;
        // Pitches 60 to 72 become 59 to 73 with the margin: 15 semitones of 4.8 pixels, 72 in all.
        // All 128 pitches are held at 2 pixels each, 256 in all. Three semitones would give 18, so
        // the lane is raised to 20.
        l.height = std::max(kMinLaneHeight, semitones * std::clamp(72.0 / semitones, 2.0, 6.0));
        // Taken from the final height, so the semitones fill the lane exactly; in a lane raised to
        // the minimum they may be higher than 6 pixels.
        l.semitone = l.height / semitones;
    }
}

bool MidiAxis::Any() const {
    return std::any_of(lanes.begin(), lanes.end(), [](const MidiLane& l) { return l.used; });
}

double MidiAxis::Height() const {
    if (!Any()) return kEmptyMidiHeight;
    double h = 0;
    for (const MidiLane& l : lanes)
        if (l.used) h += l.height;
    // The minimum leaves room for the four lines of text that DrawMidiRow writes beside the row,
    // the last of them at y + 56.
    return std::max(kMidiMinHeight, h);
}

void DrawMidiRow(Canvas& cv, const Layout& l, double y) {
    const Plot::Row& r = *l.row;
    const MidiAxis& axis = *l.axis;
    cv.Text(kLeft - 60, y + 14, r.pin, "text-anchor=\"end\" font-weight=\"bold\"");
    cv.Text(kLeft - 60, y + 28, std::string(r.output ? "output" : "input") + ", MIDI",
            "text-anchor=\"end\" fill=\"#555555\"");
    cv.Text(kLeft - 60, y + 42, std::to_string(r.events.size()) + " messages", "text-anchor=\"end\" fill=\"#555555\"");
    // A row on an axis without lanes is 46 high, enough for the three lines above but not for this
    // one.
    if (l.height >= kMidiMinHeight)
        cv.Text(kLeft - 60, y + 56, cv.common ? "lanes, pitch: common" : "lanes, pitch: own",
                "class=\"scale\" text-anchor=\"end\" fill=\"#555555\" font-size=\"10\"");
    double top = y;
    for (int lane = 0; lane <= kSystemLane; ++lane) {
        // Skips the same lanes that MidiAxis::Height leaves out, so the lanes drawn stay within
        // the row's height.
        if (!axis.lanes[size_t(lane)].used) continue;
        if (top > y)
            cv.s += "<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kLeft + cv.columns) + "\" y1=\"" + Num(top) +
                    "\" y2=\"" + Num(top) + "\" stroke=\"#bbbbbb\"/>\n";
        DrawLane(cv, l, lane, top);
        top += axis.lanes[size_t(lane)].height;
    }
    // With no lane in use DrawLane never ran, so its own "no messages" text was not written
    // either.
    if (!axis.Any())
        cv.Text(kLeft + 6, y + l.height / 2 + 4, "no messages", "font-size=\"10\" fill=\"#999999\" font-style=\"italic\"");
}

}  // namespace picture
}  // namespace modhost

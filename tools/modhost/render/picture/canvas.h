// render/picture/canvas.h - what the picture's parts share: its measures and colours, the SVG
// document being written with the time axis every row shares, the rows as laid out, and the
// piano roll read from a MIDI row. Only render/picture/ includes it.
#ifndef MODHOST_RENDER_PICTURE_CANVAS_H
#define MODHOST_RENDER_PICTURE_CANVAS_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "render/picture/plot.h"

namespace modhost {
namespace picture {

constexpr double kLeft = 190, kRight = 30, kTop = 58, kGap = 12, kAxis = 44;
constexpr double kStreamHeight = 96, kConstantHeight = 44;
constexpr double kMidiMinHeight = 60, kEmptyMidiHeight = 46, kSleepHeight = 14;
constexpr double kSystemLaneHeight = 16, kMinLaneHeight = 20, kGroupHead = 24;
constexpr const char* kSleepColour = "#9a9a9a";
constexpr const char* kSleepTint = "#efefef";

// Text for an attribute or an element, well-formed XML whatever it holds: control characters
// and broken UTF-8 as \xNN (Printable), and &, <, > and " escaped.
std::string Escape(const std::string& s);
// A coordinate with two decimals; a number in a printf format.
std::string Num(double v);
std::string Format(const char* format, double v);
inline const char* StatusName(int32_t s) {
    return s == 0 ? "static" : s == 1 ? "once" : s == 2 ? "streaming" : "other";
}
inline const char* StatusColour(int32_t s) {
    return s == 0 ? "#777777" : s == 1 ? "#e08a00" : s == 2 ? "#1a9641" : "#c00000";
}
inline const char* RowColour(bool output) { return output ? "#c0392b" : "#2c6fbb"; }

// ---- MIDI words as a piano roll ----

constexpr int kSystemLane = 16;  // lanes 0-15 are the channels 1-16
// The most notes a lane draws one bar each for; a lane of more is drawn as density.
constexpr size_t kMostNoteBars = 2000;
// The most sleep spans the strip draws one bar each for; more are merged by pixel.
constexpr size_t kMostSleepBars = 2000;

struct Note {
    uint64_t on, off;
    int lane, pitch, velocity;
    bool held;  // no note-off before the end
};

struct Mark {
    uint64_t clock;
    uint32_t word;
    int lane;
    int pitch;  // -1: at the top of its lane
};

struct Roll {
    std::vector<Note> notes;
    std::vector<Mark> marks;
    std::array<bool, 17> lanes{};
    std::array<int, 17> low, high;  // per lane the lowest and highest note played; high -1: none
    Roll() {
        low.fill(128);
        high.fill(-1);
    }
};

// Pairs each note-off with the earliest sounding note of its channel and pitch.
Roll ReadRoll(const Plot::Row& row, uint64_t length);

// The lanes that one or more MIDI rows are drawn on, each with its pitch axis.
struct MidiLane {
    bool used = false;
    bool played = false;       // holds notes, not only marks
    int low = 128, high = -1;  // pitch at the bottom and top; high -1: no note
    double height = kSystemLaneHeight, semitone = 0;
};

struct MidiAxis {
    std::array<MidiLane, 17> lanes;

    void Take(const Roll& r);  // the lanes and pitches of one more row
    // A semitone of margin each side; a semitone 2 to 6 pixels high, a lane about 72.
    void Finish();
    bool Any() const;
    double Height() const;
};

// The sample value at the edge of a stream row: its largest finite magnitude, or 1.0.
float Peak(const Plot::Row& r);
bool IsConstant(const Plot::Row& r);

// One row as it is drawn: where its scale comes from and how high it is.
struct Layout {
    const Plot::Row* row;
    double height;
    float full = 1.0f;         // stream rows
    const Roll* roll = nullptr;  // MIDI rows
    const MidiAxis* axis = nullptr;
};

// The document being written and the time axis that every row shares.
struct Canvas {
    std::string s;
    uint64_t length;
    uint32_t rate, columns;
    bool common;

    double X(uint64_t clock) const { return kLeft + double(clock) * columns / double(length); }
    std::string Seconds(uint64_t clock) const { return Format("%.6f s", double(clock) / rate); }
    void Text(double x, double y, const std::string& text, const std::string& attributes = "") {
        s += "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\"" + (attributes.empty() ? "" : " " + attributes) + ">" +
             Escape(text) + "</text>\n";
    }
    void Frame(double y, double h) {
        s += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(y) + "\" width=\"" + Num(columns) + "\" height=\"" + Num(h) +
             "\" fill=\"none\" stroke=\"#999999\"/>\n";
    }
};

// The parts of the picture, each drawn onto the canvas at `y` (rows.cpp, roll.cpp).
void DrawLegend(Canvas& cv, bool midi);
void DrawStatuses(Canvas& cv, const Layout& l, double y);
void DrawStreamRow(Canvas& cv, const Layout& l, double y);
void DrawMidiRow(Canvas& cv, const Layout& l, double y);
void DrawSleepTint(Canvas& cv, const std::vector<std::pair<uint64_t, uint64_t>>& sleeps, double top, double bottom);
void DrawSleepStrip(Canvas& cv, const std::vector<std::pair<uint64_t, uint64_t>>& sleeps, double y,
                    const std::string& label);
// A row's notes (its connections), under what its name column says already.
void DrawNotes(Canvas& cv, const Layout& l, double y);
void DrawTimeAxis(Canvas& cv, double y);

}  // namespace picture
}  // namespace modhost

#endif  // MODHOST_RENDER_PICTURE_CANVAS_H

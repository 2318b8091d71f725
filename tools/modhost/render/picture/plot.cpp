// render/picture/plot.cpp - the SVG picture of a render (see plot.h).
#include "render/picture/plot.h"

#include <stdio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <tuple>

#include "sehost/descriptions.h"

namespace modhost {

namespace {

constexpr double kLeft = 190, kRight = 30, kTop = 58, kGap = 12, kAxis = 44;
constexpr double kStreamHeight = 96, kConstantHeight = 44;
constexpr double kMidiMinHeight = 60, kEmptyMidiHeight = 46, kSleepHeight = 14;
constexpr double kSystemLaneHeight = 16, kMinLaneHeight = 20;
constexpr const char* kSleepColour = "#9a9a9a";
constexpr const char* kSleepTint = "#efefef";

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Num(double v) {
    char text[32];
    snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::string Format(const char* format, double v) {
    char text[64];
    snprintf(text, sizeof text, format, v);
    return text;
}

const char* StatusName(int32_t s) {
    return s == 0 ? "static" : s == 1 ? "once" : s == 2 ? "streaming" : "other";
}
const char* StatusColour(int32_t s) {
    return s == 0 ? "#777777" : s == 1 ? "#e08a00" : s == 2 ? "#1a9641" : "#c00000";
}
const char* RowColour(bool output) { return output ? "#c0392b" : "#2c6fbb"; }

// A step of 1, 2 or 5 times a power of ten that puts at most about ten ticks on the axis.
double TickStep(double seconds) {
    if (seconds <= 0) return 1;
    double step = std::pow(10.0, std::floor(std::log10(seconds / 10)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (seconds / (step * m) <= 10) return step * m;
    return step * 10;
}

// ---- MIDI words as a piano roll ----

constexpr int kSystemLane = 16;  // lanes 0-15 are the channels 1-16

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

uint8_t StatusOf(uint32_t word) { return uint8_t(word); }
int Data1(uint32_t word) { return int(word >> 8) & 0x7F; }
int Data2(uint32_t word) { return int(word >> 16) & 0x7F; }

// System messages, and words that are no MIDI status at all, go to the system lane.
int LaneOf(uint32_t word) {
    const uint8_t status = StatusOf(word);
    return status >= 0x80 && status < 0xF0 ? status & 0x0F : kSystemLane;
}

std::string NoteName(int pitch) {
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[pitch % 12] + std::to_string(pitch / 12 - 1);  // 60 is C4
}

std::string LaneName(int lane) { return lane == kSystemLane ? "system" : "ch " + std::to_string(lane + 1); }

std::string Describe(uint32_t word) {
    const uint8_t status = StatusOf(word);
    const int a = Data1(word), b = Data2(word);
    char hex[16];
    snprintf(hex, sizeof hex, "0x%02X", status);
    switch (status & 0xF0) {
        case 0x80: return "note-off " + NoteName(a) + " with no note sounding";
        case 0x90: return "note-on " + NoteName(a) + " velocity 0 with no note sounding";
        case 0xA0: return "key pressure " + NoteName(a) + " " + std::to_string(b);
        case 0xB0: return "control " + std::to_string(a) + " = " + std::to_string(b);
        case 0xC0: return "program " + std::to_string(a);
        case 0xD0: return "channel pressure " + std::to_string(a);
        case 0xE0: return "pitch bend " + std::to_string((b << 7 | a) - 8192);
        default: return std::string(status >= 0xF0 ? "system message " : "word, status ") + hex;
    }
}

// Pairs each note-off with the earliest sounding note of its channel and pitch.
Roll ReadRoll(const Plot::Row& row, uint64_t length) {
    Roll roll;
    auto events = row.events;
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<std::pair<int, int>, std::deque<size_t>> sounding;  // (lane, pitch) -> notes
    for (const auto& [clock, word] : events) {
        const int lane = LaneOf(word), kind = StatusOf(word) & 0xF0, pitch = Data1(word);
        roll.lanes[size_t(lane)] = true;
        const bool is_note = lane != kSystemLane && (kind == 0x80 || kind == 0x90);
        if (is_note && kind == 0x90 && Data2(word) > 0) {
            sounding[{lane, pitch}].push_back(roll.notes.size());
            roll.notes.push_back({clock, length, lane, pitch, Data2(word), true});
        } else if (is_note && !sounding[{lane, pitch}].empty()) {
            auto& queue = sounding[{lane, pitch}];
            Note& n = roll.notes[queue.front()];
            queue.pop_front();
            n.off = clock;
            n.held = false;
        } else {
            roll.marks.push_back({clock, word, lane, is_note ? pitch : -1});
        }
        if (is_note) {
            roll.low[size_t(lane)] = std::min(roll.low[size_t(lane)], pitch);
            roll.high[size_t(lane)] = std::max(roll.high[size_t(lane)], pitch);
        }
    }
    return roll;
}

// The lanes that one or more MIDI rows are drawn on, each with its pitch axis.
struct MidiLane {
    bool used = false;
    bool played = false;       // holds notes, not only marks
    int low = 128, high = -1;  // pitch at the bottom and top; high -1: no note
    double height = kSystemLaneHeight, semitone = 0;
};

struct MidiAxis {
    std::array<MidiLane, 17> lanes;

    void Take(const Roll& r) {
        for (size_t i = 0; i < lanes.size(); ++i) {
            lanes[i].used = lanes[i].used || r.lanes[i];
            lanes[i].low = std::min(lanes[i].low, r.low[i]);
            lanes[i].high = std::max(lanes[i].high, r.high[i]);
        }
    }
    // A semitone of margin each side; a semitone 2 to 6 pixels high, a lane about 72.
    void Finish() {
        for (size_t i = 0; i < kSystemLane; ++i) {
            MidiLane& l = lanes[i];
            l.played = l.high >= 0;
            if (!l.played) l.low = l.high = 60;
            l.low = std::max(0, l.low - 1);
            l.high = std::min(127, l.high + 1);
            const int semitones = l.high - l.low + 1;
            l.height = std::max(kMinLaneHeight, semitones * std::clamp(72.0 / semitones, 2.0, 6.0));
            l.semitone = l.height / semitones;
        }
    }
    bool Any() const {
        return std::any_of(lanes.begin(), lanes.end(), [](const MidiLane& l) { return l.used; });
    }
    double Height() const {
        if (!Any()) return kEmptyMidiHeight;
        double h = 0;
        for (const MidiLane& l : lanes)
            if (l.used) h += l.height;
        return std::max(kMidiMinHeight, h);
    }
};

// The sample value at the edge of a stream row: its largest finite magnitude, or 1.0.
float Peak(const Plot::Row& r) {
    float peak = 0.0f;
    for (size_t c = 0; c < r.lo.size(); ++c)
        if (r.lo[c] <= r.hi[c])
            for (float v : {r.lo[c], r.hi[c]})
                if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
    return peak;
}

bool IsConstant(const Plot::Row& r) {
    for (size_t c = 0; c < r.lo.size(); ++c)
        if (r.lo[c] < r.hi[c]) return false;
    return true;
}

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

void DrawLegend(Canvas& cv, bool midi) {
    double lx = kLeft;
    const double ly = 40;
    auto item = [&](const std::string& shape, const char* text) {
        cv.s += shape;
        cv.Text(lx + 18, ly, text);
        lx += 26 + 7.0 * double(std::string(text).size());
    };
    auto box = [&](const char* colour, double opacity) {
        return "<rect x=\"" + Num(lx) + "\" y=\"" + Num(ly - 9) + "\" width=\"14\" height=\"10\" fill=\"" + colour +
               "\" fill-opacity=\"" + Num(opacity) + "\"/>\n";
    };
    auto triangle = [&](const char* colour) {
        return "<path d=\"M" + Num(lx) + "," + Num(ly - 9) + " l12,0 l-6,9 z\" fill=\"" + colour + "\"/>\n";
    };
    item(box(kSleepColour, 1), "module asleep");
    item(triangle(StatusColour(2)), "status: streaming");
    item(triangle(StatusColour(1)), "status: once");
    item(triangle(StatusColour(0)), "status: static");
    if (!midi) return;
    item(box("#555555", 0.8), "note");
    item("<path d=\"M" + Num(lx + 7) + "," + Num(ly - 9) + " l5,5 l-5,5 l-5,-5 z\" fill=\"#555555\"/>\n",
         "other message");
}

void DrawStatuses(Canvas& cv, const Layout& l, double y) {
    const Plot::Row& r = *l.row;
    for (const auto& [clock, status] : r.statuses) {
        const double x = cv.X(clock);
        if (!r.midi && l.height == kConstantHeight) {  // the value a constant row takes here
            const size_t c = std::min<size_t>(r.hi.size() - 1, size_t(clock * cv.columns / cv.length));
            cv.Text(x + 7, y + l.height - 8, Format("%.4g V", double(r.hi[c]) * sehost::kVoltsPerUnit),
                    "fill=\"#555555\" font-size=\"10\"");
        }
        cv.s += "<g class=\"status\" data-clock=\"" + std::to_string(clock) + "\" data-status=\"" +
                std::to_string(status) + "\"><title>" + StatusName(status) + " at " + cv.Seconds(clock) +
                "</title><line x1=\"" + Num(x) + "\" x2=\"" + Num(x) + "\" y1=\"" + Num(y) + "\" y2=\"" +
                Num(y + l.height) + "\" stroke=\"" + StatusColour(status) +
                "\" stroke-dasharray=\"3,2\"/><path d=\"M" + Num(x - 5) + "," + Num(y) + " l10,0 l-5,8 z\" fill=\"" +
                StatusColour(status) + "\"/></g>\n";
    }
}

void DrawStreamRow(Canvas& cv, const Layout& l, double y) {
    const Plot::Row& r = *l.row;
    const double h = l.height, y0 = y + h / 2, scale = (h / 2 - 6) / l.full;
    const char* colour = RowColour(r.output);
    cv.Text(kLeft - 8, y + 16, r.pin, "text-anchor=\"end\" font-weight=\"bold\"");
    cv.Text(kLeft - 8, y + 30, r.output ? "output" : "input", "text-anchor=\"end\" fill=\"#555555\"");
    cv.Text(kLeft - 8, y + h - (h == kStreamHeight ? 6 : 3),
            Format("scale \xC2\xB1%.3g", l.full) + Format(" (%.3g V)", l.full * sehost::kVoltsPerUnit) +
                (cv.common ? ", common" : ""),
            "class=\"scale\" text-anchor=\"end\" fill=\"#555555\" font-size=\"10\"");
    cv.s += "<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kLeft + cv.columns) + "\" y1=\"" + Num(y0) + "\" y2=\"" +
            Num(y0) + "\" stroke=\"#dddddd\"/>\n";
    auto y_of = [&](float v) { return y0 - (std::isfinite(v) ? v : 0.0) * scale; };
    std::string d;
    for (uint32_t c = 0; c < cv.columns; ++c)
        d += (c ? " L" : "M") + Num(kLeft + c + 0.5) + "," + Num(y_of(r.lo[c] <= r.hi[c] ? r.hi[c] : 0.0f));
    for (uint32_t c = cv.columns; c-- > 0;)
        d += " L" + Num(kLeft + c + 0.5) + "," + Num(y_of(r.lo[c] <= r.hi[c] ? r.lo[c] : 0.0f));
    cv.s += "<path class=\"envelope\" data-x0=\"" + Num(kLeft) + "\" data-y0=\"" + Num(y0) + "\" data-scale=\"" +
            Format("%.9g", scale) + "\" data-full=\"" + Format("%.9g", l.full) + "\" d=\"" + d + " Z\" fill=\"" +
            colour + "\" fill-opacity=\"0.55\" stroke=\"" + colour + "\" stroke-width=\"1\" stroke-linejoin=\"round\"/>\n";
}

// One lane of a piano roll: its octave lines, its notes as bars and its other messages as marks.
// The pitch labels of a lane: every C with a line across, and the lowest and highest pitch
// played where they do not crowd a C.
void DrawPitches(Canvas& cv, const MidiLane& axis, double top) {
    auto centre = [&](int pitch) { return top + (axis.high - pitch + 0.5) * axis.semitone; };
    std::vector<double> placed;
    auto label = [&](int p) {
        const double y = centre(p);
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

void DrawLane(Canvas& cv, const Layout& l, int lane, double top) {
    const MidiLane& axis = l.axis->lanes[size_t(lane)];
    const double h = axis.height;
    const char* colour = RowColour(l.row->output);
    cv.s += "<g class=\"lane\" data-channel=\"" + (lane == kSystemLane ? std::string("system") : std::to_string(lane + 1)) +
            "\"" + (lane == kSystemLane ? "" : " data-low=\"" + std::to_string(axis.low) + "\" data-high=\"" +
            std::to_string(axis.high) + "\"") + ">\n";
    cv.Text(kLeft - 24, top + h / 2 + 4, LaneName(lane), std::string("text-anchor=\"end\" font-size=\"11\" fill=\"") +
                                                              colour + "\" font-weight=\"bold\"");
    auto pitch_y = [&](int pitch) { return top + (axis.high - pitch) * axis.semitone; };
    if (lane != kSystemLane) DrawPitches(cv, axis, top);
    bool empty = true;
    for (const Note& n : l.roll->notes) {
        if (n.lane != lane) continue;
        empty = false;
        const double x = cv.X(n.on), w = std::max(1.0, cv.X(n.off) - x);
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
    // Messages of one kind at one place in one pixel column are one mark.
    std::map<std::tuple<uint32_t, int, uint8_t>, std::pair<const Mark*, int>> marks;
    std::vector<std::tuple<uint32_t, int, uint8_t>> order;
    for (const Mark& m : l.roll->marks) {
        if (m.lane != lane) continue;
        empty = false;
        const auto key = std::make_tuple(uint32_t(cv.X(m.clock) - kLeft), m.pitch, StatusOf(m.word));
        auto [it, fresh] = marks.emplace(key, std::make_pair(&m, 0));
        if (fresh) order.push_back(key);
        ++it->second.second;
    }
    for (const auto& key : order) {
        const auto& [m, count] = marks[key];
        const double x = cv.X(m->clock);
        const double y = m->pitch < 0 ? top + 5 : pitch_y(m->pitch) + axis.semitone / 2;
        cv.s += "<g class=\"mark\" data-clock=\"" + std::to_string(m->clock) + "\" data-status=\"" +
                std::to_string(StatusOf(m->word)) + "\" data-count=\"" + std::to_string(count) + "\"><title>" +
                Describe(m->word) + " at " + cv.Seconds(m->clock) +
                (count > 1 ? " (and " + std::to_string(count - 1) + " more here)" : "") + "</title><path d=\"M" +
                Num(x) + "," + Num(y - 4) + " l4,4 l-4,4 l-4,-4 z\" fill=\"" + colour +
                "\" stroke=\"white\" stroke-width=\"0.5\"/></g>\n";
    }
    if (empty)
        cv.Text(kLeft + 6, top + h / 2 + 4, "no messages", "font-size=\"10\" fill=\"#999999\" font-style=\"italic\"");
    cv.s += "</g>\n";
}

void DrawMidiRow(Canvas& cv, const Layout& l, double y) {
    const Plot::Row& r = *l.row;
    const MidiAxis& axis = *l.axis;
    cv.Text(kLeft - 60, y + 14, r.pin, "text-anchor=\"end\" font-weight=\"bold\"");
    cv.Text(kLeft - 60, y + 28, std::string(r.output ? "output" : "input") + ", MIDI",
            "text-anchor=\"end\" fill=\"#555555\"");
    cv.Text(kLeft - 60, y + 42, std::to_string(r.events.size()) + " messages", "text-anchor=\"end\" fill=\"#555555\"");
    if (l.height >= kMidiMinHeight)
        cv.Text(kLeft - 60, y + 56, cv.common ? "lanes, pitch: common" : "lanes, pitch: own",
                "class=\"scale\" text-anchor=\"end\" fill=\"#555555\" font-size=\"10\"");
    double top = y;
    for (int lane = 0; lane <= kSystemLane; ++lane) {
        if (!axis.lanes[size_t(lane)].used) continue;
        if (top > y)
            cv.s += "<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kLeft + cv.columns) + "\" y1=\"" + Num(top) +
                    "\" y2=\"" + Num(top) + "\" stroke=\"#bbbbbb\"/>\n";
        DrawLane(cv, l, lane, top);
        top += axis.lanes[size_t(lane)].height;
    }
    if (!axis.Any())
        cv.Text(kLeft + 6, y + l.height / 2 + 4, "no messages", "font-size=\"10\" fill=\"#999999\" font-style=\"italic\"");
}

// Sleep: a faint tint behind the rows, which hides nothing, and a strip of its own. The tint
// joins spans less than a pixel apart.
void DrawSleepTint(Canvas& cv, const std::vector<std::pair<uint64_t, uint64_t>>& sleeps, double top, double bottom) {
    for (size_t i = 0; i < sleeps.size();) {
        const double x = cv.X(sleeps[i].first);
        double end = cv.X(sleeps[i].second);
        while (++i < sleeps.size() && cv.X(sleeps[i].first) - end < 1) end = cv.X(sleeps[i].second);
        cv.s += "<rect class=\"sleep-tint\" x=\"" + Num(x) + "\" y=\"" + Num(top) + "\" width=\"" +
                Num(std::max(0.5, end - x)) + "\" height=\"" + Num(bottom - top) + "\" fill=\"" + kSleepTint + "\"/>\n";
    }
}

void DrawSleepStrip(Canvas& cv, const std::vector<std::pair<uint64_t, uint64_t>>& sleeps, double y) {
    cv.Text(kLeft - 8, y + kSleepHeight - 3, "module asleep", "text-anchor=\"end\" fill=\"#555555\" font-size=\"11\"");
    for (const auto& [from, to] : sleeps)
        cv.s += "<rect class=\"sleep\" data-from=\"" + std::to_string(from) + "\" data-to=\"" + std::to_string(to) +
                "\" x=\"" + Num(cv.X(from)) + "\" y=\"" + Num(y) + "\" width=\"" +
                Num(std::max(0.5, cv.X(to) - cv.X(from))) + "\" height=\"" + Num(kSleepHeight) + "\" fill=\"" +
                kSleepColour + "\"/>\n";
    cv.Frame(y, kSleepHeight);
}

void DrawTimeAxis(Canvas& cv, double y) {
    const double seconds = double(cv.length) / cv.rate;
    cv.s += "<g class=\"axis\">\n<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kLeft + cv.columns) + "\" y1=\"" +
            Num(y) + "\" y2=\"" + Num(y) + "\" stroke=\"black\"/>\n";
    const double step = TickStep(seconds);
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    for (int k = 0; k * step <= seconds * (1 + 1e-12); ++k) {
        const double t = k * step, x = kLeft + t / seconds * cv.columns;
        char label[32];
        snprintf(label, sizeof label, "%.*f", decimals, t);
        cv.s += "<line x1=\"" + Num(x) + "\" x2=\"" + Num(x) + "\" y1=\"" + Num(y) + "\" y2=\"" + Num(y + 5) +
                "\" stroke=\"black\"/>";
        cv.Text(x, y + 18, label, "text-anchor=\"middle\"");
    }
    cv.Text(kLeft + cv.columns / 2.0, y + 34, "time (s)", "text-anchor=\"middle\"");
    cv.s += "</g>\n";
}

}  // namespace

Plot::Plot(uint64_t length, uint32_t rate, uint32_t max_columns)
    : m_length(std::max<uint64_t>(1, length)),
      m_rate(rate),
      m_columns(uint32_t(std::min<uint64_t>(std::max<uint32_t>(1, max_columns), m_length))) {}

int Plot::AddStream(const std::string& pin, bool output) {
    Row r;
    r.pin = pin;
    r.output = output;
    r.lo.assign(m_columns, INFINITY);
    r.hi.assign(m_columns, -INFINITY);
    m_rows.push_back(std::move(r));
    return int(m_rows.size() - 1);
}

int Plot::AddMidi(const std::string& pin, bool output) {
    Row r;
    r.pin = pin;
    r.output = output;
    r.midi = true;
    m_rows.push_back(std::move(r));
    return int(m_rows.size() - 1);
}

uint32_t Plot::ColumnOf(uint64_t clock) const {
    return uint32_t(std::min<uint64_t>(m_columns - 1, clock * m_columns / m_length));
}

uint64_t Plot::ColumnStart(uint32_t column) const {
    return (uint64_t(column) * m_length + m_columns - 1) / m_columns;  // first clock c with ColumnOf(c) == column
}

void Plot::AddSamples(int row, uint64_t clock, const float* samples, uint32_t count) {
    Row& r = m_rows[size_t(row)];
    uint32_t i = 0;
    while (i < count && clock + i < m_length) {
        const uint32_t column = ColumnOf(clock + i);
        const uint64_t end = column + 1 < m_columns ? ColumnStart(column + 1) : m_length;
        const uint32_t n = uint32_t(std::min<uint64_t>(count - i, end - (clock + i)));
        float lo = r.lo[column], hi = r.hi[column];
        for (uint32_t k = i; k < i + n; ++k) {
            lo = std::min(lo, samples[k]);
            hi = std::max(hi, samples[k]);
        }
        r.lo[column] = lo;
        r.hi[column] = hi;
        i += n;
    }
}

void Plot::AddConstant(int row, uint64_t from, uint64_t to, float value) {
    Row& r = m_rows[size_t(row)];
    to = std::min(to, m_length);
    if (from >= to) return;
    for (uint32_t c = ColumnOf(from); c <= ColumnOf(to - 1); ++c) {
        r.lo[c] = std::min(r.lo[c], value);
        r.hi[c] = std::max(r.hi[c], value);
    }
}

void Plot::AddStatus(int row, uint64_t clock, int32_t status) {
    m_rows[size_t(row)].statuses.emplace_back(clock, status);
}

void Plot::AddMidiEvent(int row, uint64_t clock, uint32_t word) {
    m_rows[size_t(row)].events.emplace_back(clock, word);
}

void Plot::AddSleep(uint64_t from, uint64_t to) {
    if (from >= to) return;
    if (!m_sleeps.empty() && m_sleeps.back().second == from) m_sleeps.back().second = to;
    else m_sleeps.emplace_back(from, to);
}

std::string Plot::Svg(const std::string& title) const {
    const bool common = m_scale == Scale::Common;

    // The rows: inputs above outputs; within each, streams before MIDI, in the order added.
    std::vector<Layout> rows;
    for (bool output : {false, true})
        for (bool midi : {false, true})
            for (const Row& r : m_rows)
                if (r.output == output && r.midi == midi) rows.push_back({&r, 0});

    // Their scales: one amplitude and one set of lanes and pitches for all, or each its own.
    std::vector<Roll> rolls;
    rolls.reserve(rows.size());
    std::vector<MidiAxis> axes(rows.size() + 1);  // the last one shared
    float shared_full = 0.0f;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].row->midi) {
            shared_full = std::max(shared_full, Peak(*rows[i].row));
            continue;
        }
        rolls.push_back(ReadRoll(*rows[i].row, m_length));
        rows[i].roll = &rolls.back();
        axes[i].Take(rolls.back());
        axes.back().Take(rolls.back());
    }
    for (MidiAxis& a : axes) a.Finish();
    for (size_t i = 0; i < rows.size(); ++i) {
        Layout& l = rows[i];
        if (l.row->midi) {
            l.axis = common ? &axes.back() : &axes[i];
            l.height = l.axis->Height();
        } else {
            const float full = common ? shared_full : Peak(*l.row);
            l.full = full > 0.0f ? full : 1.0f;
            l.height = IsConstant(*l.row) ? kConstantHeight : kStreamHeight;  // a --set pin needs less room
        }
    }

    double height = kTop;
    for (const Layout& l : rows) height += l.height + kGap;
    const double strip = height;
    height += kSleepHeight + kAxis;
    const double width = kLeft + m_columns + kRight;

    Canvas cv{std::string(), m_length, m_rate, m_columns, common};
    cv.s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    cv.s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) + "\" height=\"" + Num(height) +
            "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) + "\" font-family=\"sans-serif\" font-size=\"12\"" +
            " data-length=\"" + std::to_string(m_length) + "\" data-rate=\"" + std::to_string(m_rate) +
            "\" data-columns=\"" + std::to_string(m_columns) + "\" data-plot-scale=\"" + (common ? "common" : "each") +
            "\">\n";
    cv.s += "<rect x=\"0\" y=\"0\" width=\"" + Num(width) + "\" height=\"" + Num(height) + "\" fill=\"white\"/>\n";
    cv.Text(kLeft, 20, title, "font-size=\"15\" font-weight=\"bold\"");
    DrawLegend(cv, !rolls.empty());
    DrawSleepTint(cv, m_sleeps, kTop - 4, strip - kGap + 4);

    double y = kTop;
    for (const Layout& l : rows) {
        cv.s += std::string("<g class=\"") + (l.row->midi ? "midi" : "stream") + "\" data-pin=\"" + Escape(l.row->pin) +
                "\" data-direction=\"" + (l.row->output ? "out" : "in") + "\"";
        cv.s += ">\n";
        if (l.row->midi) DrawMidiRow(cv, l, y);
        else DrawStreamRow(cv, l, y);
        cv.Frame(y, l.height);
        DrawStatuses(cv, l, y);
        cv.s += "</g>\n";
        y += l.height + kGap;
    }
    DrawSleepStrip(cv, m_sleeps, strip);
    DrawTimeAxis(cv, strip + kSleepHeight + 4);
    cv.s += "</svg>\n";
    return cv.s;
}

}  // namespace modhost

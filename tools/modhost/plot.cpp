// plot.cpp - the SVG picture of a render (see plot.h).
#include "plot.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>

#include "sehost/descriptions.h"

namespace modhost {

namespace {

// Collects a render's signals into a fixed number of pixel columns and draws them as one SVG
// string. The Add methods fold samples, constants, statuses, MIDI clocks and sleep spans into rows
// and lists, so the memory for a signal depends on the column count and not on the render's
// length. Svg only reads that state: it orders the rows, works out their heights, then writes
// sleep shading, rows with their marks, and the time axis. A row number has to come from AddStream
// or AddMidi before anything is added to that row.
constexpr double kLeft = 190, kRight = 30, kTop = 58, kGap = 12, kAxis = 44;
constexpr double kStreamHeight = 96, kConstantHeight = 44, kMidiHeight = 30;

// Serves both element text and attribute values. Svg writes its attributes in double quotes, so a
// single quote can pass unchanged.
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

// A step of 1, 2 or 5 times a power of ten that puts at most about ten ticks on the axis.
double TickStep(double seconds) {
    if (seconds <= 0) return 1;
    // Starts from the power of ten at or below a tenth of the span. For 12 s that is 1: 12 steps
    // are too many, so 2 is chosen with 6. For 3 s it is 0.1, and 0.5 is the first step that fits.
    double step = std::pow(10.0, std::floor(std::log10(seconds / 10)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (seconds / (step * m) <= 10) return step * m;
    return step * 10;
}

}  // namespace

// At least one clock and one column keep the divisions by either defined. No more columns than
// clocks means each column covers at least one clock, which AddSamples needs to move forward.
// m_columns is computed from m_length, so m_length must stay declared before it.
Plot::Plot(uint64_t length, uint32_t rate, uint32_t max_columns)
    : m_length(std::max<uint64_t>(1, length)),
      m_rate(rate),
      m_columns(uint32_t(std::min<uint64_t>(std::max<uint32_t>(1, max_columns), m_length))) {}

int Plot::AddStream(const std::string& pin, bool output) {
    Row r;
    r.pin = pin;
    r.output = output;
    // Reversed infinities mark a column as empty, and the first finite sample replaces both
    // without a special case.
    r.lo.assign(m_columns, INFINITY);
    r.hi.assign(m_columns, -INFINITY);
    m_rows.push_back(std::move(r));
    return int(m_rows.size() - 1);
}

int Plot::AddMidi(const std::string& pin, bool output) {
    Row r;
    r.pin = pin;
    r.output = output;
    // lo and hi stay empty for a MIDI row, so Svg must test midi before indexing them.
    r.midi = true;
    m_rows.push_back(std::move(r));
    return int(m_rows.size() - 1);
}

uint32_t Plot::ColumnOf(uint64_t clock) const {
    // The division rounds down, and clocks at or past the end land in the last column. With 10
    // clocks in 4 columns, clocks 0 to 2 give 0, 3 and 4 give 1, 5 to 7 give 2, 8 and 9 give 3.
    return uint32_t(std::min<uint64_t>(m_columns - 1, clock * m_columns / m_length));
}

uint64_t Plot::ColumnStart(uint32_t column) const {
    // Rounding up makes this the inverse of ColumnOf: with 10 clocks in 4 columns, column 1 starts
    // at 13 / 4 = 3 and column 2 at 23 / 4 = 5.
    return (uint64_t(column) * m_length + m_columns - 1) / m_columns;  // first clock c with ColumnOf(c) == column
}

void Plot::AddSamples(int row, uint64_t clock, const float* samples, uint32_t count) {
    Row& r = m_rows[size_t(row)];
    uint32_t i = 0;
    // Works through the block one column at a time, so the column is computed once per stretch
    // instead of once per sample. Samples at or past the render's length are ignored.
    while (i < count && clock + i < m_length) {
        const uint32_t column = ColumnOf(clock + i);
        const uint64_t end = column + 1 < m_columns ? ColumnStart(column + 1) : m_length;
        const uint32_t n = uint32_t(std::min<uint64_t>(count - i, end - (clock + i)));
        float lo = r.lo[column], hi = r.hi[column];
        for (uint32_t k = i; k < i + n; ++k) {
            // With the running value as the first argument, a NaN sample loses both comparisons
            // and leaves the envelope as it was. Swapping the arguments would let it in.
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
    // Checked after clipping, so that to - 1 below cannot wrap round and a stretch wholly past the
    // end does nothing.
    if (from >= to) return;
    for (uint32_t c = ColumnOf(from); c <= ColumnOf(to - 1); ++c) {
        r.lo[c] = std::min(r.lo[c], value);
        r.hi[c] = std::max(r.hi[c], value);
    }
}

void Plot::AddStatus(int row, uint64_t clock, int32_t status) {
    m_rows[size_t(row)].statuses.emplace_back(clock, status);
}

void Plot::AddMidiEvent(int row, uint64_t clock) { m_rows[size_t(row)].events.push_back(clock); }

void Plot::AddSleep(uint64_t from, uint64_t to) {
    if (from >= to) return;
    // Only the last span is looked at, so spans have to arrive in clock order to merge: 0 to 1024
    // and then 1024 to 2048 become one.
    if (!m_sleeps.empty() && m_sleeps.back().second == from) m_sleeps.back().second = to;
    else m_sleeps.emplace_back(from, to);
}

std::string Plot::Svg(const std::string& title) const {
    // Inputs above outputs; within each, streams before MIDI, in the order added.
    std::vector<const Row*> order;
    for (bool output : {false, true})
        for (bool midi : {false, true})
            for (const Row& r : m_rows)
                if (r.output == output && r.midi == midi) order.push_back(&r);

    // A row that only ever held constants (a --set pin) needs less room than a signal.
    auto height_of = [&](const Row* r) {
        // The result is one of the three height constants unchanged, which lets the drawing code
        // below compare it with == to tell the kinds of row apart. An empty column has lo above hi
        // and so does not count as a signal.
        if (r->midi) return kMidiHeight;
        for (uint32_t c = 0; c < m_columns; ++c)
            if (r->lo[c] < r->hi[c]) return kStreamHeight;
        return kConstantHeight;
    };
    double height = kTop;
    for (const Row* r : order) height += height_of(r) + kGap;
    const double plot_bottom = height - kGap;
    height += kAxis;
    const double width = kLeft + m_columns + kRight;
    const double seconds = double(m_length) / m_rate;
    auto x_of = [&](uint64_t clock) { return kLeft + double(clock) * m_columns / double(m_length); };

    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) + "\" height=\"" + Num(height) +
         "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) + "\" font-family=\"sans-serif\" font-size=\"12\"" +
         " data-length=\"" + std::to_string(m_length) + "\" data-rate=\"" + std::to_string(m_rate) +
         "\" data-columns=\"" + std::to_string(m_columns) + "\">\n";
    s += "<rect x=\"0\" y=\"0\" width=\"" + Num(width) + "\" height=\"" + Num(height) + "\" fill=\"white\"/>\n";
    s += "<text x=\"" + Num(kLeft) + "\" y=\"20\" font-size=\"15\" font-weight=\"bold\">" + Escape(title) + "</text>\n";
    // Legend.
    double lx = kLeft;
    const double ly = 40;
    auto legend_swatch = [&](const char* colour, const char* text, bool box) {
        if (box)
            s += "<rect x=\"" + Num(lx) + "\" y=\"" + Num(ly - 9) + "\" width=\"14\" height=\"10\" fill=\"" +
                 colour + "\" fill-opacity=\"0.45\"/>\n";
        else
            s += "<path d=\"M" + Num(lx) + "," + Num(ly - 9) + " l12,0 l-6,9 z\" fill=\"" + colour + "\"/>\n";
        s += "<text x=\"" + Num(lx + 18) + "\" y=\"" + Num(ly) + "\">" + text + "</text>\n";
        lx += 26 + 7.0 * double(std::string(text).size());
    };
    legend_swatch("#b8b8b8", "module asleep", true);
    legend_swatch(StatusColour(2), "status: streaming", false);
    legend_swatch(StatusColour(1), "status: once", false);
    legend_swatch(StatusColour(0), "status: static", false);

    // Sleep spans behind everything.
    for (const auto& span : m_sleeps)
        s += "<rect class=\"sleep\" data-from=\"" + std::to_string(span.first) + "\" data-to=\"" +
             std::to_string(span.second) + "\" x=\"" + Num(x_of(span.first)) + "\" y=\"" + Num(kTop - 4) +
             "\" width=\"" + Num(std::max(0.5, x_of(span.second) - x_of(span.first))) + "\" height=\"" +
             Num(plot_bottom - kTop + 8) + "\" fill=\"#b8b8b8\" fill-opacity=\"0.45\"/>\n";

    double y = kTop;
    for (const Row* r : order) {
        const double h = height_of(r);
        const char* colour = r->output ? "#c0392b" : "#2c6fbb";
        s += std::string("<g class=\"") + (r->midi ? "midi" : "stream") + "\" data-pin=\"" + Escape(r->pin) +
             "\" data-direction=\"" + (r->output ? "out" : "in") + "\">\n";
        s += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(y) + "\" width=\"" + Num(m_columns) + "\" height=\"" +
             Num(h) + "\" fill=\"none\" stroke=\"#999999\"/>\n";
        s += "<text x=\"" + Num(kLeft - 8) + "\" y=\"" + Num(y + (r->midi ? h / 2 - 2 : 16)) +
             "\" text-anchor=\"end\" font-weight=\"bold\">" + Escape(r->pin) + "</text>\n";
        s += "<text x=\"" + Num(kLeft - 8) + "\" y=\"" + Num(y + (r->midi ? h / 2 + 11 : 30)) +
             "\" text-anchor=\"end\" fill=\"#555555\">" + (r->output ? "output" : "input") +
             (r->midi ? ", MIDI, " + std::to_string(r->events.size()) + " events" : std::string()) + "</text>\n";
        if (r->midi) {
            for (uint64_t c : r->events)
                s += "<line class=\"tick\" data-clock=\"" + std::to_string(c) + "\" x1=\"" + Num(x_of(c)) + "\" x2=\"" +
                     Num(x_of(c)) + "\" y1=\"" + Num(y + 4) + "\" y2=\"" + Num(y + h - 4) + "\" stroke=\"" + colour +
                     "\" stroke-width=\"1\"/>\n";
        } else {
            float full = 0.0f;
            // The largest magnitude in either direction sets the scale, so zero stays in the
            // middle of the row. Empty columns are left out, or their infinities would win.
            for (uint32_t c = 0; c < m_columns; ++c)
                if (r->lo[c] <= r->hi[c]) full = std::max({full, std::fabs(r->lo[c]), std::fabs(r->hi[c])});
            // A silent, empty or infinite row gets a full scale of 1, which avoids a division by
            // zero just below.
            if (!(full > 0.0f) || !std::isfinite(full)) full = 1.0f;
            // Six pixels stay free at top and bottom: in a tall row with a peak of 0.5 the scale
            // is (48 - 6) / 0.5 = 84 pixels a unit.
            const double y0 = y + h / 2, scale = (h / 2 - 6) / full;
            auto y_of = [&](float v) {
                const double clamped = std::isfinite(v) ? v : 0.0;
                return y0 - clamped * scale;
            };
            s += "<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kLeft + m_columns) + "\" y1=\"" + Num(y0) + "\" y2=\"" +
                 Num(y0) + "\" stroke=\"#dddddd\"/>\n";
            if (h == kStreamHeight)
                s += "<text x=\"" + Num(kLeft - 8) + "\" y=\"" + Num(y + h - 6) +
                     "\" text-anchor=\"end\" fill=\"#555555\" font-size=\"10\">" + Format("full scale %.3g", full) +
                     Format(" (%.3g V)", full * sehost::kVoltsPerUnit) + "</text>\n";
            std::string d;
            for (uint32_t c = 0; c < m_columns; ++c) {
                // An empty column is drawn at zero, which keeps the path at one maximum and one
                // minimum per column, as its readers expect.
                const float v = r->lo[c] <= r->hi[c] ? r->hi[c] : 0.0f;
                d += (c ? " L" : "M") + Num(kLeft + c + 0.5) + "," + Num(y_of(v));
            }
            for (uint32_t c = m_columns; c-- > 0;) {
                const float v = r->lo[c] <= r->hi[c] ? r->lo[c] : 0.0f;
                d += " L" + Num(kLeft + c + 0.5) + "," + Num(y_of(v));
            }
            s += "<path class=\"envelope\" data-x0=\"" + Num(kLeft) + "\" data-y0=\"" + Num(y0) + "\" data-scale=\"" +
                 Format("%.9g", scale) + "\" d=\"" + d + " Z\" fill=\"" + colour + "\" fill-opacity=\"0.55\" stroke=\"" +
                 colour + "\" stroke-width=\"1\" stroke-linejoin=\"round\"/>\n";
        }
        for (const auto& st : r->statuses) {
            const double x = x_of(st.first);
            if (!r->midi && h == kConstantHeight) {  // the value a constant row takes here
                const uint32_t c = ColumnOf(st.first);
                s += "<text x=\"" + Num(x + 7) + "\" y=\"" + Num(y + h - 8) + "\" fill=\"#555555\" font-size=\"10\">" +
                     Format("%.4g V", double(r->hi[c]) * sehost::kVoltsPerUnit) + "</text>\n";
            }
            s += "<g class=\"status\" data-clock=\"" + std::to_string(st.first) + "\" data-status=\"" +
                 std::to_string(st.second) + "\"><title>" + StatusName(st.second) + " at " +
                 Format("%.6f s", double(st.first) / m_rate) + "</title><line x1=\"" + Num(x) + "\" x2=\"" + Num(x) +
                 "\" y1=\"" + Num(y) + "\" y2=\"" + Num(y + h) + "\" stroke=\"" + StatusColour(st.second) +
                 "\" stroke-dasharray=\"3,2\"/><path d=\"M" + Num(x - 5) + "," + Num(y) + " l10,0 l-5,8 z\" fill=\"" +
                 StatusColour(st.second) + "\"/></g>\n";
        }
        s += "</g>\n";
        y += h + kGap;
    }

    // Time axis.
    s += "<g class=\"axis\">\n<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kLeft + m_columns) + "\" y1=\"" +
         Num(plot_bottom + 4) + "\" y2=\"" + Num(plot_bottom + 4) + "\" stroke=\"black\"/>\n";
    const double step = TickStep(seconds);
    // Digits needed to show the step exactly: 0.5 gives ceil(0.301) = 1. The small subtraction
    // stops rounding error from turning the 1 of a 0.1 step into 2.
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    // Multiplies afresh for each tick so that errors do not add up; the tiny tolerance keeps a
    // tick that falls right at the end.
    for (int k = 0; k * step <= seconds * (1 + 1e-12); ++k) {
        const double t = k * step, x = kLeft + t / seconds * m_columns;
        char label[32];
        snprintf(label, sizeof label, "%.*f", decimals, t);
        s += "<line x1=\"" + Num(x) + "\" x2=\"" + Num(x) + "\" y1=\"" + Num(plot_bottom + 4) + "\" y2=\"" +
             Num(plot_bottom + 9) + "\" stroke=\"black\"/><text x=\"" + Num(x) + "\" y=\"" + Num(plot_bottom + 22) +
             "\" text-anchor=\"middle\">" + label + "</text>\n";
    }
    s += "<text x=\"" + Num(kLeft + m_columns / 2.0) + "\" y=\"" + Num(plot_bottom + 38) +
         "\" text-anchor=\"middle\">time (s)</text>\n</g>\n</svg>\n";
    return s;
}

}  // namespace modhost

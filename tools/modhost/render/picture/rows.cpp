// render/picture/rows.cpp - the picture's stream rows with their envelopes, the status marks of
// every row, the legend, the sleep tint and strip, and the time axis.
#include <stdio.h>

#include <algorithm>
#include <cmath>

#include "core/core.h"
#include "render/picture/canvas.h"
#include "sehost/descriptions.h"

namespace modhost {
namespace picture {

namespace {

// A step of 1, 2 or 5 times a power of ten that puts at most about ten ticks on the axis.
double TickStep(double seconds) {
    // A length of zero or less gets a step of 1, which also keeps log10 below away from numbers it
    // has no finite answer for.
    if (seconds <= 0) return 1;
    // The search starts from the power of ten at or below a tenth of the length. For 37 s that is
    // 1: 37 / 1 and 37 / 2 are both above 10, 37 / 5 is 7.4, so the step is 5.
    double step = std::pow(10.0, std::floor(std::log10(seconds / 10)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (seconds / (step * m) <= 10) return step * m;
    // In exact arithmetic the factor 10 fits, as the starting step is more than a hundredth of the
    // length; this line is for rounding in log10 and pow.
    return step * 10;
}

}  // namespace

// Makes text fit for element content and for attributes in double quotes. A single quote passes
// unchanged, so an attribute that holds the result must not be delimited by single quotes.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : Printable(s)) {  // (no control character, and well-formed UTF-8)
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

// Coordinates are written to a hundredth of a pixel; a result longer than 31 characters would be
// cut by snprintf.
std::string Num(double v) {
    char text[32];
    snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// The format must hold exactly one conversion, and one that takes a double, since it goes to
// snprintf as it is. The result is cut at 63 characters.
std::string Format(const char* format, double v) {
    char text[64];
    snprintf(text, sizeof text, format, v);
    return text;
}

// A column whose lo is above its hi holds no samples and is passed over, as are infinities and
// NaNs; a row with nothing left gives 0.
float Peak(const Plot::Row& r) {
    float peak = 0.0f;
    for (size_t c = 0; c < r.lo.size(); ++c)
        if (r.lo[c] <= r.hi[c])
            for (float v : {r.lo[c], r.hi[c]})
                if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
    return peak;
}

// Looks inside each column and not from one to the next, so a row that steps exactly between two
// columns still counts as constant. Empty columns don't count against it.
bool IsConstant(const Plot::Row& r) {
    for (size_t c = 0; c < r.lo.size(); ++c)
        if (r.lo[c] < r.hi[c]) return false;
    return true;
}

void DrawLegend(Canvas& cv, bool midi) {
    double lx = kLeft;
    const double ly = 40;
    // Each shape is built from lx before item runs, and item moves lx on only after placing the
    // text, so the calls below must stay in the order in which the legend reads.
    auto item = [&](const std::string& shape, const char* text) {
        cv.s += shape;
        cv.Text(lx + 18, ly, text);
        // The text's width is estimated at 7 pixels a character: "status: once" has 12, so the
        // next mark starts 26 + 84 = 110 pixels further on.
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
            // The clock is scaled to a column: clock 24000 of 48000 with 800 columns reads column
            // 400. The clamp lets a status at the very end read the last column; hi must not be
            // empty, or size() - 1 wraps.
            const size_t c = std::min<size_t>(r.hi.size() - 1, size_t(clock * cv.columns / cv.length));
            cv.Text(x + 7, y + l.height - 8, Format("%.4g V", double(r.hi[c]) * sehost::kVoltsPerUnit),
                    "fill=\"#555555\" font-size=\"10\"");
        }
        // The group carries the raw clock and status as data attributes beside the rounded
        // drawing, and its title gives the same in words.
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
    // Zero lies in the middle of the row, and l.full reaches to 6 pixels from its edge: a height
    // of 100 leaves 44 pixels each way. l.full is a divisor, so it must not be zero.
    const double h = l.height, y0 = y + h / 2, scale = (h / 2 - 6) / l.full;
    const char* colour = RowColour(r.output);
    cv.Text(kLeft - 8, y + 16, r.pin, "text-anchor=\"end\" font-weight=\"bold\"");
    cv.Text(kLeft - 8, y + 30, r.output ? "output" : "input", "text-anchor=\"end\" fill=\"#555555\"");
    // The bytes C2 B1 are the plus-minus sign in UTF-8. A row of another height than kStreamHeight
    // has its label 3 pixels lower.
    cv.Text(kLeft - 8, y + h - (h == kStreamHeight ? 6 : 3),
            Format("scale \xC2\xB1%.3g", l.full) + Format(" (%.3g V)", l.full * sehost::kVoltsPerUnit) +
                (cv.common ? ", common" : ""),
            "class=\"scale\" text-anchor=\"end\" fill=\"#555555\" font-size=\"10\"");
    cv.s += "<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kLeft + cv.columns) + "\" y1=\"" + Num(y0) + "\" y2=\"" +
            Num(y0) + "\" stroke=\"#dddddd\"/>\n";
    // SVG's y grows downwards, hence the subtraction. A value that isn't finite is drawn on the
    // zero line, so that no "nan" or "inf" gets into the path.
    auto y_of = [&](float v) { return y0 - (std::isfinite(v) ? v : 0.0) * scale; };
    std::string d;
    // The outline runs left to right along the maxima, through the middle of each column; a column
    // without samples falls to the zero line.
    for (uint32_t c = 0; c < cv.columns; ++c)
        d += (c ? " L" : "M") + Num(kLeft + c + 0.5) + "," + Num(y_of(r.lo[c] <= r.hi[c] ? r.hi[c] : 0.0f));
    // Then it comes back right to left along the minima, so that closing the path fills the area
    // between. The decrement inside the test lets the unsigned counter reach column 0 without
    // wrapping in the body.
    for (uint32_t c = cv.columns; c-- > 0;)
        d += " L" + Num(kLeft + c + 0.5) + "," + Num(y_of(r.lo[c] <= r.hi[c] ? r.lo[c] : 0.0f));
    // The data attributes are enough to turn a path point back into a value: (data-y0 - y) /
    // data-scale. Nine significant digits tell any two floats apart.
    cv.s += "<path class=\"envelope\" data-x0=\"" + Num(kLeft) + "\" data-y0=\"" + Num(y0) + "\" data-scale=\"" +
            Format("%.9g", scale) + "\" data-full=\"" + Format("%.9g", l.full) + "\" d=\"" + d + " Z\" fill=\"" +
            colour + "\" fill-opacity=\"0.55\" stroke=\"" + colour + "\" stroke-width=\"1\" stroke-linejoin=\"round\"/>\n";
}

// Sleep: a faint tint behind the rows, which hides nothing, and a strip of its own. The tint
// joins spans less than a pixel apart.
void DrawSleepTint(Canvas& cv, const std::vector<std::pair<uint64_t, uint64_t>>& sleeps, double top, double bottom) {
    // The spans must be in order of time, since each is compared only with the end of the bar
    // before it. The inner condition moves i on even when nothing is joined, so the outer loop
    // needs no step of its own.
    for (size_t i = 0; i < sleeps.size();) {
        const double x = cv.X(sleeps[i].first);
        double end = cv.X(sleeps[i].second);
        while (++i < sleeps.size() && cv.X(sleeps[i].first) - end < 1) end = cv.X(sleeps[i].second);
        // Half a pixel is the least width, so that a very short sleep still shows.
        cv.s += "<rect class=\"sleep-tint\" x=\"" + Num(x) + "\" y=\"" + Num(top) + "\" width=\"" +
                Num(std::max(0.5, end - x)) + "\" height=\"" + Num(bottom - top) + "\" fill=\"" + kSleepTint + "\"/>\n";
    }
}

void DrawSleepStrip(Canvas& cv, const std::vector<std::pair<uint64_t, uint64_t>>& sleeps, double y,
                    const std::string& label) {
    cv.Text(kLeft - 8, y + kSleepHeight - 3, label, "text-anchor=\"end\" fill=\"#555555\" font-size=\"11\"");
    // Up to kMostSleepBars spans, one bar each; more (a module that sleeps between each of a
    // dense MIDI input's messages) are drawn as the tint is: spans less than a pixel apart make
    // one bar, which spans from the first one's start to the last one's end and counts them.
    const bool merged = sleeps.size() > kMostSleepBars;
    for (size_t i = 0; i < sleeps.size();) {
        const uint64_t from = sleeps[i].first;
        uint64_t to = sleeps[i].second;
        size_t spans = 1;
        // When merged is false the test stops before ++i, so the step after the loop does the
        // counting; when it is true, i already stands at the first span left out of this bar.
        while (merged && ++i < sleeps.size() && cv.X(sleeps[i].first) - cv.X(to) < 1) {
            to = sleeps[i].second;
            ++spans;
        }
        if (!merged) ++i;
        cv.s += "<rect class=\"sleep\" data-from=\"" + std::to_string(from) + "\" data-to=\"" + std::to_string(to) +
                (merged ? "\" data-spans=\"" + std::to_string(spans) : std::string()) + "\" x=\"" + Num(cv.X(from)) +
                "\" y=\"" + Num(y) + "\" width=\"" + Num(std::max(0.5, cv.X(to) - cv.X(from))) + "\" height=\"" +
                Num(kSleepHeight) + "\" fill=\"" + kSleepColour + "\"/>\n";
    }
    cv.Frame(y, kSleepHeight);
}

void DrawNotes(Canvas& cv, const Layout& l, double y) {
    // On a stream row the first note falls 14 pixels under the "input" or "output" that
    // DrawStreamRow writes at y + 30; a MIDI row's notes start further left and lower.
    const double x = l.row->midi ? kLeft - 60 : kLeft - 8;
    double at = y + (l.row->midi ? 70 : 44);
    for (const std::string& line : l.row->notes) {
        cv.Text(x, at, line, "class=\"connection\" text-anchor=\"end\" fill=\"#555555\" font-size=\"10\"");
        at += 12;
    }
}

void DrawTimeAxis(Canvas& cv, double y) {
    // The length must be above zero, as the tick positions below divide by seconds.
    const double seconds = double(cv.length) / cv.rate;
    cv.s += "<g class=\"axis\">\n<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kLeft + cv.columns) + "\" y1=\"" +
            Num(y) + "\" y2=\"" + Num(y) + "\" stroke=\"black\"/>\n";
    const double step = TickStep(seconds);
    // As many decimals as the step needs: 0.05 gives ceil(1.30) = 2 and 0.5 gives 1. The 1e-9
    // keeps a step of 0.1 at one decimal if its logarithm comes out slightly over 1.
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    // Each tick is computed from k, so rounding errors don't add up. The small allowance keeps the
    // last tick when a product such as 6 * 0.05 comes out a hair above 0.3.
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

}  // namespace picture
}  // namespace modhost

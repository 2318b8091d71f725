// render/picture/plot.cpp - the SVG picture of a render (see plot.h): the rows as they come,
// laid out on their scales, and drawn one under the other.
#include "render/picture/plot.h"

#include <algorithm>
#include <cmath>

#include "render/picture/canvas.h"

namespace modhost {

using namespace picture;

// Gathers the samples, statuses, MIDI words and sleep spans of a render and writes them out as one
// SVG string. The Add calls fill m_rows and answer an index that the caller passes back with later
// data; a row takes the group set at the time it is added. Svg has LayOut settle order, scales and
// heights, adds the heights up because the document's head states them, and then draws from top to
// bottom. The length is held to at least 1 and the columns to between 1 and the length, so
// divisions by them are defined and a column covers at least one clock.
Plot::Plot(uint64_t length, uint32_t rate, uint32_t max_columns)
    : m_length(std::max<uint64_t>(1, length)),
      m_rate(rate),
      m_columns(uint32_t(std::min<uint64_t>(std::max<uint32_t>(1, max_columns), m_length))) {}

int Plot::AddStream(const std::string& pin, bool output) {
    Row r;
    r.pin = pin;
    r.output = output;
    // The infinities lose to the first finite sample in min and max, and a column that gets none
    // keeps lo above hi, which marks it as empty.
    r.lo.assign(m_columns, INFINITY);
    r.hi.assign(m_columns, -INFINITY);
    r.group = m_group;
    m_rows.push_back(std::move(r));
    return int(m_rows.size() - 1);
}

int Plot::AddMidi(const std::string& pin, bool output) {
    Row r;
    r.pin = pin;
    r.output = output;
    // A MIDI row gets no lo and hi columns, so AddSamples and AddConstant must not be given its
    // number: they index those vectors unchecked.
    r.midi = true;
    r.group = m_group;
    m_rows.push_back(std::move(r));
    return int(m_rows.size() - 1);
}

uint32_t Plot::ColumnOf(uint64_t clock) const {
    // Rounds down, and the clamp puts a clock at or past the end into the last column. With length
    // 10 and 4 columns, clocks 0-2 fall in column 0, 3-4 in 1, 5-7 in 2 and 8-9 in 3.
    return uint32_t(std::min<uint64_t>(m_columns - 1, clock * m_columns / m_length));
}

uint64_t Plot::ColumnStart(uint32_t column) const {
    // Rounds up, as the inverse of ColumnOf's rounding down: for length 10 and 4 columns, column 1
    // starts at (10 + 3) / 4 = 3 and column 2 at (20 + 3) / 4 = 5.
    return (uint64_t(column) * m_length + m_columns - 1) / m_columns;  // first clock c with ColumnOf(c) == column
}

void Plot::AddSamples(int row, uint64_t clock, const float* samples, uint32_t count) {
    Row& r = m_rows[size_t(row)];
    uint32_t i = 0;
    // Works through the samples one column at a time, so the column is computed once per stretch
    // and not per sample. Samples at or past the render's length are dropped.
    while (i < count && clock + i < m_length) {
        const uint32_t column = ColumnOf(clock + i);
        const uint64_t end = column + 1 < m_columns ? ColumnStart(column + 1) : m_length;
        // At least 1, since the column's end lies beyond the clock that was mapped into it; the
        // loop therefore always moves on.
        const uint32_t n = uint32_t(std::min<uint64_t>(count - i, end - (clock + i)));
        float lo = r.lo[column], hi = r.hi[column];
        for (uint32_t k = i; k < i + n; ++k) {
            // The running value stands first on purpose: a NaN sample compares false and leaves it
            // as it was. With the arguments swapped, a NaN would be taken over.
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
    // Besides skipping an empty span, this keeps to - 1 below from wrapping round at zero.
    if (from >= to) return;
    // The span is half open, so its last clock is to - 1. With length 10 and 4 columns, clocks 4
    // to 6 touch column 1 (clock 4) and column 2 (clock 5).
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

void Plot::AddSleep(uint64_t from, uint64_t to, int group) {
    if (from >= to) return;
    // Spans without a group go to m_sleeps, which Svg draws for a picture without groups;
    // GroupedSvg reads the groups' own spans.
    auto& sleeps = group < 0 ? m_sleeps : m_groups[size_t(group)].sleeps;
    // Looks at the last span alone, so spans have to arrive in time order for neighbours to be
    // joined.
    if (!sleeps.empty() && sleeps.back().second == from) sleeps.back().second = to;
    else sleeps.emplace_back(from, to);
}

int Plot::AddGroup(const std::string& module, const std::string& title, const std::string& caption) {
    m_groups.push_back({module, title, caption, {}});
    m_order.push_back(int(m_groups.size() - 1));
    return int(m_groups.size() - 1);
}

void Plot::AddNotes(int row, const std::vector<std::string>& lines) {
    auto& notes = m_rows[size_t(row)].notes;
    notes.insert(notes.end(), lines.begin(), lines.end());
}

namespace {

// The rows as drawn: inputs above outputs; within each, streams before MIDI, in the order added;
// each on its scale: one amplitude and one set of lanes and pitches for all, or each its own.
// The MIDI rows' rolls and axes go into *rolls and *axes, which the layouts point into.
std::vector<Layout> LayOut(const std::vector<Plot::Row>& all, uint64_t length, bool common,
                           std::vector<Roll>* rolls, std::vector<MidiAxis>* axes) {
    std::vector<Layout> rows;
    // Four passes over the rows give inputs before outputs and streams before MIDI, while rows of
    // one kind keep the order they were added in. The layouts point into `all`, which must stay
    // unchanged as long as they are used.
    for (bool output : {false, true})
        for (bool midi : {false, true})
            for (const Plot::Row& r : all)
                if (r.output == output && r.midi == midi) rows.push_back({&r, 0});

    // The layouts keep pointers to elements of this vector. There is at most one roll per row, so
    // with this room reserved push_back never moves them.
    rolls->reserve(rows.size());
    axes->assign(rows.size() + 1, MidiAxis());  // the last one shared
    float shared_full = 0.0f;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].row->midi) {
            shared_full = std::max(shared_full, Peak(*rows[i].row));
            continue;
        }
        rolls->push_back(ReadRoll(*rows[i].row, length));
        rows[i].roll = &rolls->back();
        (*axes)[i].Take(rolls->back());
        axes->back().Take(rolls->back());
    }
    // Has to wait until all rolls are taken: Finish widens the pitch range by its margin, and the
    // heights below depend on the result.
    for (MidiAxis& a : *axes) a.Finish();
    for (size_t i = 0; i < rows.size(); ++i) {
        Layout& l = rows[i];
        if (l.row->midi) {
            l.axis = common ? &axes->back() : &(*axes)[i];
            l.height = l.axis->Height();
        } else {
            const float full = common ? shared_full : Peak(*l.row);
            l.full = full > 0.0f ? full : 1.0f;
            l.height = IsConstant(*l.row) ? kConstantHeight : kStreamHeight;  // a --set pin needs less room
        }
    }
    return rows;
}

// The document's head: its size and figures, the background, the title and the legend.
void Begin(Canvas& cv, double width, double height, const std::string& title, bool midi) {
    cv.s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    cv.s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) + "\" height=\"" + Num(height) +
            "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) + "\" font-family=\"sans-serif\" font-size=\"12\"" +
            " data-length=\"" + std::to_string(cv.length) + "\" data-rate=\"" + std::to_string(cv.rate) +
            "\" data-columns=\"" + std::to_string(cv.columns) + "\" data-plot-scale=\"" + (cv.common ? "common" : "each") +
            "\">\n";
    // SVG paints in document order, so the background must come before everything else.
    cv.s += "<rect x=\"0\" y=\"0\" width=\"" + Num(width) + "\" height=\"" + Num(height) + "\" fill=\"white\"/>\n";
    cv.Text(kLeft, 20, title, "font-size=\"15\" font-weight=\"bold\"");
    DrawLegend(cv, midi);
}

// One row drawn at y, in its <g>.
void DrawRow(Canvas& cv, const Layout& l, double y) {
    cv.s += std::string("<g class=\"") + (l.row->midi ? "midi" : "stream") + "\" data-pin=\"" + Escape(l.row->pin) +
            "\" data-direction=\"" + (l.row->output ? "out" : "in") + "\"";
    cv.s += ">\n";
    if (l.row->midi) DrawMidiRow(cv, l, y);
    else DrawStreamRow(cv, l, y);
    DrawNotes(cv, l, y);
    // The frame follows the row's content so that its line stays visible, and the status marks
    // come after it, on top of both.
    cv.Frame(y, l.height);
    DrawStatuses(cv, l, y);
    cv.s += "</g>\n";
}

}  // namespace

std::string Plot::Svg(const std::string& title) const {
    if (!m_groups.empty()) return GroupedSvg(title);
    const bool common = m_scale == Scale::Common;

    std::vector<Roll> rolls;
    std::vector<MidiAxis> axes;
    // The layouts point into rolls and axes, so these two must live until drawing is done.
    const std::vector<Layout> rows = LayOut(m_rows, m_length, common, &rolls, &axes);

    double height = kTop;
    for (const Layout& l : rows) height += l.height + kGap;
    // The strip starts below the last row and its gap. One stream row of full height gives 58 + 96
    // + 12 = 166, and a document 166 + 14 + 44 = 224 high.
    const double strip = height;
    height += kSleepHeight + kAxis;
    const double width = kLeft + m_columns + kRight;

    Canvas cv{std::string(), m_length, m_rate, m_columns, common};
    Begin(cv, width, height, title, !rolls.empty());
    // Written before the rows so that it lies behind them; it reaches 4 pixels above the first row
    // and 4 below the last.
    DrawSleepTint(cv, m_sleeps, kTop - 4, strip - kGap + 4);

    double y = kTop;
    for (const Layout& l : rows) {
        DrawRow(cv, l, y);
        y += l.height + kGap;
    }
    DrawSleepStrip(cv, m_sleeps, strip, "module asleep");
    DrawTimeAxis(cv, strip + kSleepHeight + 4);
    cv.s += "</svg>\n";
    return cv.s;
}

// A patch: group by group in their order, each its title and caption, its rows (laid out on
// the scales all rows share), and its sleep strip; one time axis below them all.
std::string Plot::GroupedSvg(const std::string& title) const {
    const bool common = m_scale == Scale::Common;
    std::vector<Roll> rolls;
    std::vector<MidiAxis> axes;
    const std::vector<Layout> rows = LayOut(m_rows, m_length, common, &rolls, &axes);

    // These sums must match the steps of y in the drawing loop below, or the document's end is cut
    // off or left blank. A group adds its head, its rows with their gaps, and its strip with a
    // gap.
    double height = kTop;
    for (int g : m_order) {
        height += kGroupHead;
        for (const Layout& l : rows)
            if (l.row->group == g) height += l.height + kGap;
        height += kSleepHeight + kGap;
    }
    height += kAxis;
    const double width = kLeft + m_columns + kRight;

    Canvas cv{std::string(), m_length, m_rate, m_columns, common};
    Begin(cv, width, height, title, !rolls.empty());
    double y = kTop;
    for (int g : m_order) {
        const Group& group = m_groups[size_t(g)];
        // Adds up the group's rows ahead of drawing them, because the tint behind them needs its
        // lower edge first.
        double bottom = y + kGroupHead;
        for (const Layout& l : rows)
            if (l.row->group == g) bottom += l.height + kGap;
        cv.s += "<g class=\"module\" data-module=\"" + Escape(group.module) + "\">\n";
        DrawSleepTint(cv, group.sleeps, y + kGroupHead - 4, bottom - kGap + 4);
        cv.Text(8, y + 16, group.title, "font-size=\"13\" font-weight=\"bold\"");
        cv.Text(kLeft, y + 16, group.caption, "fill=\"#555555\" font-size=\"11\"");
        y += kGroupHead;
        for (const Layout& l : rows) {
            if (l.row->group != g) continue;
            DrawRow(cv, l, y);
            y += l.height + kGap;
        }
        DrawSleepStrip(cv, group.sleeps, y, group.module + " asleep");
        cv.s += "</g>\n";
        y += kSleepHeight + kGap;
    }
    DrawTimeAxis(cv, y + 4);
    cv.s += "</svg>\n";
    return cv.s;
}

}  // namespace modhost

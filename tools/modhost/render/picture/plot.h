// render/picture/plot.h - the picture of a render as plain SVG: each connected stream pin as a min/max
// envelope per pixel column (inputs above, outputs below), status changes marked on their
// pin's row, each MIDI pin as a piano roll, a strip that shows when the module slept, all on
// one time axis in seconds.
//
// Scales: with Scale::Common every stream row is drawn on one amplitude scale (they all carry
// volts) and every MIDI row has the same lanes and pitch axis; with Scale::Each every row has
// its own. Each row writes its scale beside it.
//
// A piano roll has one lane per MIDI channel in use (with Scale::Common: in use on any MIDI
// row), from channel 1 up, and a "system" lane for system messages. A note is a bar from its
// note-on to its note-off (a note-on of velocity 0 is a note-off; a note-off ends the earliest
// sounding note of its channel and pitch); a note still sounding at the end is drawn to the
// end. Every other message is a mark: at the top of its lane, or, for a note-off that ends no
// note, at its pitch.
//
// For tools that read it back: the root has data-length, data-rate, data-columns and
// data-plot-scale ("common" or "each"). Every row is a <g class="stream"> or <g class="midi">
// with data-pin and data-direction. A stream's envelope path has data-y0 (the zero line),
// data-scale (pixels per unit sample value) and data-full (the sample value at the row's edge),
// and its first `columns` points are the column maxima left to right, the next ones the
// minima right to left, at x = data-x0 + column + 0.5. Status marks carry data-clock and
// data-status. A MIDI row has data-low and data-high (its pitch axis) and holds a
// <g class="lane"> per lane with data-channel (1-16, or "system"); a lane holds
// <rect class="note"> with data-note, data-velocity, data-on, data-off (the clock of the
// note-off, or the render's length) and data-held="1" for a note with no note-off, and
// <g class="mark"> with data-clock, data-status (the status byte) and data-count (messages
// of the same kind at the same place and pixel column). Sleep spans are <rect class="sleep">
// with data-from and data-to; of more than 2000 spans, those less than a pixel apart share one
// rect, from the first one's start to the last one's end, with data-spans (their number).
//
// A patch's picture groups the rows by module: each group is a <g class="module"> with
// data-module, its title and what its inputs listen to above its rows, its rows (each with
// the connections of its pin written under its name) and a sleep strip of its own below them.
#ifndef MODHOST_RENDER_PICTURE_PLOT_H
#define MODHOST_RENDER_PICTURE_PLOT_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace modhost {

class Plot {
public:
    enum class Scale { Common, Each };

    // A render of `length` samples at `rate`; at most `max_columns` columns (fewer for a
    // render shorter than that many samples).
    Plot(uint64_t length, uint32_t rate, uint32_t max_columns = 1000);

    void SetScale(Scale scale) { m_scale = scale; }

    // Rows, in the order they are drawn within their group; each answers its row number.
    int AddStream(const std::string& pin, bool output);
    int AddMidi(const std::string& pin, bool output);

    // Samples of a stream row from `clock` on.
    void AddSamples(int row, uint64_t clock, const float* samples, uint32_t count);
    // A stretch of a constant value.
    void AddConstant(int row, uint64_t from, uint64_t to, float value);
    void AddStatus(int row, uint64_t clock, int32_t status);
    // A MIDI message word (status | data 1 << 8 | data 2 << 16) at `clock`, in the order sent.
    void AddMidiEvent(int row, uint64_t clock, uint32_t word);
    // Merged with a span that ends at `from`; of a group's module, or (-1) of the one module.
    void AddSleep(uint64_t from, uint64_t to, int group = -1);

    // A patch: the rows added after SetGroup(g) belong to group g, drawn in the order that
    // OrderGroups gives (by default, as added).
    int AddGroup(const std::string& module, const std::string& title, const std::string& caption);
    void SetGroup(int group) { m_group = group; }
    void OrderGroups(const std::vector<int>& order) { m_order = order; }
    // Lines written under a row's name: where its pin is connected.
    void AddNotes(int row, const std::vector<std::string>& lines);

    std::string Svg(const std::string& title) const;
    uint32_t Columns() const { return m_columns; }

    struct Row {
        std::string pin;
        bool output = false;
        bool midi = false;
        std::vector<float> lo, hi;  // per column; lo > hi until a sample arrives
        std::vector<std::pair<uint64_t, int32_t>> statuses;
        std::vector<std::pair<uint64_t, uint32_t>> events;  // MIDI: clock and word
        int group = -1;
        std::vector<std::string> notes;
    };
    struct Group {
        std::string module, title, caption;
        std::vector<std::pair<uint64_t, uint64_t>> sleeps;
    };

private:
    std::string GroupedSvg(const std::string& title) const;
    uint32_t ColumnOf(uint64_t clock) const;
    uint64_t ColumnStart(uint32_t column) const;
    uint64_t m_length;
    uint32_t m_rate, m_columns;
    Scale m_scale = Scale::Common;
    std::vector<Row> m_rows;
    std::vector<std::pair<uint64_t, uint64_t>> m_sleeps;
    std::vector<Group> m_groups;
    std::vector<int> m_order;
    int m_group = -1;
};

}  // namespace modhost

#endif  // MODHOST_RENDER_PICTURE_PLOT_H

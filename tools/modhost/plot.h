// plot.h - the picture of a render as plain SVG: each connected stream pin as a min/max
// envelope per pixel column (inputs above, outputs below), status changes marked on their
// pin's row, the spans in which the module slept shaded, MIDI events as ticks on rows of
// their own, all on one time axis in seconds.
//
// For tools that read it back, every row is a <g class="stream"> or <g class="midi"> with
// data-pin and data-direction; a stream's envelope path has data-y0 (the zero line) and
// data-scale (pixels per unit sample value), and its first `columns` points are the column
// maxima left to right, the next ones the minima right to left, at x = data-x0 + column + 0.5.
// Status marks carry data-clock and data-status, sleep spans data-from and data-to, MIDI
// ticks data-clock.
#ifndef MODHOST_PLOT_H
#define MODHOST_PLOT_H

#include <stdint.h>

#include <string>
#include <vector>

namespace modhost {

class Plot {
public:
    // A render of `length` samples at `rate`; at most `max_columns` columns (fewer for a
    // render shorter than that many samples).
    Plot(uint64_t length, uint32_t rate, uint32_t max_columns = 1000);

    // Rows, in the order they are drawn within their group; each answers its row number.
    int AddStream(const std::string& pin, bool output);
    int AddMidi(const std::string& pin, bool output);

    // Samples of a stream row from `clock` on.
    void AddSamples(int row, uint64_t clock, const float* samples, uint32_t count);
    // A stretch of a constant value.
    void AddConstant(int row, uint64_t from, uint64_t to, float value);
    void AddStatus(int row, uint64_t clock, int32_t status);
    void AddMidiEvent(int row, uint64_t clock);
    void AddSleep(uint64_t from, uint64_t to);  // merged with a span that ends at `from`

    std::string Svg(const std::string& title) const;
    uint32_t Columns() const { return m_columns; }

private:
    struct Row {
        std::string pin;
        bool output = false;
        bool midi = false;
        std::vector<float> lo, hi;  // per column; lo > hi until a sample arrives
        std::vector<std::pair<uint64_t, int32_t>> statuses;
        std::vector<uint64_t> events;
    };
    uint32_t ColumnOf(uint64_t clock) const;
    uint64_t ColumnStart(uint32_t column) const;
    uint64_t m_length;
    uint32_t m_rate, m_columns;
    std::vector<Row> m_rows;
    std::vector<std::pair<uint64_t, uint64_t>> m_sleeps;
};

}  // namespace modhost

#endif  // MODHOST_PLOT_H

// progress.cpp - the render's progress bar (see progress.h).
#include "progress.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>

namespace modhost {

Progress::Progress(uint64_t total, uint32_t rate, bool enabled)
    : m_total(total), m_rate(rate), m_enabled(enabled && isatty(2)), m_start(Clock::now()), m_last(m_start) {}

void Progress::Update(uint64_t done) {
    if (!m_enabled) return;
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    if (elapsed < 1.0 || now - m_last < std::chrono::milliseconds(100)) return;
    m_last = now;
    const double position = double(done) / m_rate, length = double(m_total) / m_rate;
    const double speed = position / elapsed;
    const double left = speed > 0 ? (length - position) / speed : 0;
    const int width = 30, filled = m_total ? int(width * double(done) / double(m_total)) : width;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    // Blanks over what is left of a longer line before it, not a terminal's escape code: a
    // Windows console shows those as text.
    const int drawn = fprintf(stderr, "\r[%s] %.1f / %.1f s  %.1fx real time  %d:%02d left", bar, position, length,
                              speed, int(left) / 60, int(left) % 60);
    if (drawn < m_drawn) fprintf(stderr, "%*s", m_drawn - drawn, "");
    fflush(stderr);
    m_drawn = std::max(drawn, m_drawn);
}

void Progress::Finish() {
    if (m_drawn > 0) fprintf(stderr, "\r%*s\r", m_drawn - 1, "");
    m_drawn = 0;
}

}  // namespace modhost

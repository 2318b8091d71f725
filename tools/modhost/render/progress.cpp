// render/progress.cpp - the render's progress bar (see progress.h).
#include "render/progress.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>

namespace modhost {

// Draws a one-line text bar that rewrites itself with a carriage return. The constructor fixes the
// stream and whether anything is drawn at all; Update then paces itself by the steady clock, so a
// caller may call it as often as it likes. Update and Finish share m_drawn, the widest line so
// far, which tells both how much to blank out.
bool Progress::StderrIsTerminal() { return isatty(2); }

FILE* Progress::OpenTerminal() {
#ifdef _WIN32
    return fopen("CONOUT$", "w");
#else
    return fopen("/dev/tty", "w");
#endif
}

Progress::Progress(uint64_t total, uint32_t rate, bool enabled, FILE* terminal)
    : m_total(total),
      m_rate(rate),
      m_out(terminal ? terminal : stderr),
      m_enabled(enabled && (terminal || StderrIsTerminal())),
      m_start(Clock::now()),
      m_last(m_start) {}

void Progress::Update(uint64_t done) {
    if (!m_enabled) return;
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    if (elapsed < 1.0 || now - m_last < std::chrono::milliseconds(100)) return;
    m_last = now;
    // Samples become seconds of audio: 96000 done at 48000 Hz is 2 s, and after 1 s of work that
    // is 2x; of 10 s in all, 8 / 2 = 4 s are left.
    const double position = double(done) / m_rate, length = double(m_total) / m_rate;
    const double speed = position / elapsed;
    const double left = speed > 0 ? (length - position) / speed : 0;
    // A total of 0 shows a full bar instead of dividing by zero.
    const int width = 30, filled = m_total ? int(width * double(done) / double(m_total)) : width;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    // Blanks over what is left of a longer line before it, not a terminal's escape code: a
    // Windows console shows those as text.
    const int drawn = fprintf(m_out, "\r[%s] %.1f / %.1f s  %.1fx real time  %d:%02d left", bar, position, length,
                              speed, int(left) / 60, int(left) % 60);
    if (drawn < m_drawn) fprintf(m_out, "%*s", m_drawn - drawn, "");
    fflush(m_out);
    m_drawn = std::max(drawn, m_drawn);
}

void Progress::Finish() {
    if (m_drawn > 0) {
        // m_drawn counts the leading \r, which takes no column, hence one blank fewer.
        fprintf(m_out, "\r%*s\r", m_drawn - 1, "");
        fflush(m_out);
    }
    m_drawn = 0;
}

}  // namespace modhost

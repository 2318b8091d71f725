// render/progress.h - a one-line progress bar on stderr for long renders: position, speed as a
// multiple of real time, and time left. It shows only when stderr is a terminal and the
// render has already taken about a second; Finish clears the line.
#ifndef MODHOST_RENDER_PROGRESS_H
#define MODHOST_RENDER_PROGRESS_H

#include <stdint.h>
#include <stdio.h>

#include <chrono>

namespace modhost {

class Progress {
public:
    // `enabled` false (--quiet) shows nothing, whatever stderr is. It draws on `terminal` when
    // given (one the caller opened: render's child, whose stderr is a pipe), else on stderr.
    Progress(uint64_t total, uint32_t rate, bool enabled, FILE* terminal = nullptr);
    // Whether stderr is a terminal; this process's terminal opened for writing, or null.
    static bool StderrIsTerminal();
    static FILE* OpenTerminal();

    void Update(uint64_t done);  // cheap: looks at the clock, draws at most ten times a second
    void Finish();

private:
    using Clock = std::chrono::steady_clock;
    uint64_t m_total;
    uint32_t m_rate;
    FILE* m_out;
    bool m_enabled;
    int m_drawn = 0;  // characters of the longest line drawn, with its leading \r
    Clock::time_point m_start, m_last;
};

}  // namespace modhost

#endif  // MODHOST_RENDER_PROGRESS_H

// The frame's reports that end the process: a failed development assertion ("file:line:
// assertion failed: expression") and se::Stop ("<module>: <what>: <detail>"). Written piece by
// piece, without the printf family, which would bring a formatter of its own into every library.
#include "se/se_assert.h"

#include <stdio.h>
#include <stdlib.h>

#include "se/se_plugin.h"
#include "se/se_stop.h"

namespace {

// Writes the pieces as one line on stderr, then aborts.
[[noreturn]] void Report(const char* const* pieces, int count) {
    for (int i = 0; i < count; ++i) fputs(pieces[i] ? pieces[i] : "", stderr);
    fputs("\n", stderr);
    fflush(stderr);
    abort();
}

}  // namespace

void se::AssertionFailed(const char* expression, const char* file, int line) {
    char digits[12];
    char* d = digits + sizeof digits;
    *--d = '\0';
    unsigned value = line > 0 ? unsigned(line) : 0u;
    do {
        *--d = char('0' + value % 10);
        value /= 10;
    } while (value && d > digits);
    const char* pieces[] = {file, ":", d, ": assertion failed: ", expression};
    Report(pieces, 5);
}

void se::Stop(const char* what, const char* detail) {
    SEModuleProperties properties = {};
    se::FillProperties(&properties);
    const char* pieces[] = {properties.name ? properties.name : "module", ": ", what, ": ", detail};
    Report(pieces, 5);
}

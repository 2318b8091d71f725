// Report of a failed development assertion: "file:line: assertion failed: expression".
// Written piece by piece, without the printf family, which would bring a formatter of its own
// into every library.
#include "se/se_assert.h"

#include <stdio.h>
#include <stdlib.h>

void se::AssertionFailed(const char* expression, const char* file, int line) {
    char digits[12];
    char* d = digits + sizeof digits;
    *--d = '\0';
    unsigned value = line > 0 ? unsigned(line) : 0u;
    do {
        *--d = char('0' + value % 10);
        value /= 10;
    } while (value && d > digits);
    fputs(file, stderr);
    fputs(":", stderr);
    fputs(d, stderr);
    fputs(": assertion failed: ", stderr);
    fputs(expression, stderr);
    fputs("\n", stderr);
    fflush(stderr);
    abort();
}

// Report of a failed development assertion.
#include "se/se_assert.h"

#include <stdio.h>
#include <stdlib.h>

void se::AssertionFailed(const char* expression, const char* file, int line) {
    fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, expression);
    fflush(stderr);
    abort();
}

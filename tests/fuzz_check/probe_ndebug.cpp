// A broken FUZZ_CHECK in a file compiled with NDEBUG, as release builds are.
#ifndef NDEBUG
#define NDEBUG 1
#endif
#include "fuzz_check.h"

void BrokenCheckWithNdebug(long a) { FUZZ_CHECK(a == 0, a, 7); }

// A broken FUZZ_CHECK in a file compiled without NDEBUG, as debug builds are.
#undef NDEBUG
#include "fuzz_check.h"

void BrokenCheckWithoutNdebug(long a) { FUZZ_CHECK(a == 0, a, 7); }

// fuzz_check.h - how every fuzzer reports a broken invariant: one line on stderr, then abort,
// so that libFuzzer keeps the input.
#ifndef FUZZ_FUZZ_CHECK_H
#define FUZZ_FUZZ_CHECK_H

#include <stdio.h>
#include <stdlib.h>

namespace fuzz {

// A broken invariant: say which (with up to two numbers that show it) and end the run.
[[noreturn]] inline void Fail(const char* what, long a = 0, long b = 0) {
    fprintf(stderr, "fuzz invariant broken: %s (%ld, %ld)\n", what, a, b);
    fflush(stderr);
    abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond, ...) ((cond) ? (void)0 : ::fuzz::Fail("" #cond, ##__VA_ARGS__))

#endif  // FUZZ_FUZZ_CHECK_H

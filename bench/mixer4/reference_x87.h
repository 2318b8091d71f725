// reference_x87.h - the mix as a plain scalar loop, compiled as an ordinary i686 build
// compiles it (x87 floating point, no SSE): the yardstick of the mixer benchmarks.
#ifndef BENCH_MIXER4_REFERENCE_X87_H
#define BENCH_MIXER4_REFERENCE_X87_H

#include <stdint.h>

#include "mix_kernel.h"

void ReferenceExponential(const mixer4::MixBuffers& b, int32_t count);
void ReferenceLinear(const mixer4::MixBuffers& b, int32_t count);

#endif  // BENCH_MIXER4_REFERENCE_X87_H

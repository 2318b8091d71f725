// mix_kernel.h - the mixing loops of mixer4, shared by the plug-in, its tests and benchmarks.
//
// Every output sample is formed from 32-bit float inputs in double precision and rounded to
// float once, when it is stored:
//
//   exponential:  out = ((((V1*V1)*I1 + (V2*V2)*I2) + (V3*V3)*I3) + (V4*V4)*I4) * (M*M)
//   linear:       out = (((V1*I1 + V2*I2) + V3*I3) + V4*I4) * M
//
// The order of every product and sum is fixed and nothing is contracted into a fused
// multiply-add, so a given input gives the same output bits in every build, whether a sample
// falls into the packed SSE2 path (four samples a step) or into the single-sample tail.
#ifndef MIXER4_MIX_KERNEL_H
#define MIXER4_MIX_KERNEL_H

#include <stdint.h>

namespace mixer4 {

// The ten buffers of one stretch of samples, each already advanced to its first sample.
// The nine inputs are only read; output is only written. Buffers need no particular
// alignment. Owned by the caller (the host's pin buffers, in the plug-in).
struct MixBuffers {
    const float* input[4];    // channel inputs 1 to 4
    const float* volume[4];   // channel volumes 1 to 4; 1.0 is 10 volts
    const float* main_volume; // volume applied to the sum
    float* output;            // the mixed signal
};

// Squared volumes: count samples from each buffer's start; a count of 0 or less writes nothing.
void MixExponential(const MixBuffers& buffers, int32_t count);

// Volumes as they are: count samples from each buffer's start; 0 or less writes nothing.
void MixLinear(const MixBuffers& buffers, int32_t count);

}  // namespace mixer4

#endif  // MIXER4_MIX_KERNEL_H

// mix_kernel.h - the mixing loops of mixer4, shared by the plug-in, its tests and benchmarks.
//
// Every output sample is formed from 32-bit float inputs in double precision and rounded to
// float once, when it is stored:
//
//   exponential:  out = ((((V1*V1)*I1 + (V2*V2)*I2) + (V3*V3)*I3) + (V4*V4)*I4) * (M*M)
//   linear:       out = (((V1*I1 + V2*I2) + V3*I3) + V4*I4) * M
//
// The order of every product and sum is fixed and nothing is contracted into a fused
// multiply-add, so a given input gives the same output bits in every build and on every
// processor: both kernels below, their packed paths and their single-sample tails alike. The
// rounding is whatever the caller's floating-point mode says (to nearest by default); no
// kernel reads or changes that mode.
#ifndef MIXER4_MIX_KERNEL_H
#define MIXER4_MIX_KERNEL_H

#include <stdint.h>

namespace mixer4 {

// The ten buffers of one stretch of samples, each already advanced to its first sample.
// The nine inputs are only read; output is only written. Buffers need no particular
// alignment beyond that of a float. Owned by the caller (the host's pin buffers, in the
// plug-in).
struct MixBuffers {
    const float* input[4];    // channel inputs 1 to 4
    const float* volume[4];   // channel volumes 1 to 4; 1.0 is 10 volts
    const float* main_volume; // volume applied to the sum
    float* output;            // the mixed signal
};

// Each kernel mixes `count` samples from each buffer's start; a count of 0 or less writes
// nothing. Exponential squares every volume, Linear takes them as they are.

// Eight samples a step as pairs of doubles. Runs on every processor the plug-in supports.
struct Sse2Kernel {
    static void Exponential(const MixBuffers& buffers, int32_t count) noexcept;
    static void Linear(const MixBuffers& buffers, int32_t count) noexcept;
};

// Sixteen samples a step as quadruples of doubles (AVX, no FMA). Call it only where
// AvxUsable() holds. Every return leaves the upper halves of the vector registers clear.
struct AvxKernel {
    static void Exponential(const MixBuffers& buffers, int32_t count) noexcept;
    static void Linear(const MixBuffers& buffers, int32_t count) noexcept;
};

enum KernelKind { KERNEL_SSE2 = 0, KERNEL_AVX = 1 };

// The processor has AVX and the operating system saves its registers (CPUID, XGETBV).
bool AvxUsable();

// The environment variable that may restrict the choice, read once when the library loads:
// "sse2" makes it SSE2 on any processor; unset, or any other value, leaves it to the processor.
extern const char kKernelVariable[];  // "MIXER4_KERNEL"

// The kernel for this process: AVX where AvxUsable(), unless `request` (the value of
// kKernelVariable, or null) is "sse2".
KernelKind PickKernel(const char* request);

// PickKernel of this process's environment.
KernelKind PickKernelFromEnvironment();

}  // namespace mixer4

#endif  // MIXER4_MIX_KERNEL_H

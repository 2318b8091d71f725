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

// Inside the library only: the process functions then reach the kernels by a plain jump,
// without setting up the global offset table first (Linux).
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(hidden)
#define MIXER4_VISIBILITY_PUSHED 1
#endif

namespace mixer4 {

// The ten buffer addresses of the mix, in pin order. In the plug-in they are the mixer's pin
// variables themselves (Module derives from this), which the host keeps current: a kernel
// reads the host's words as they are at the call, nothing is copied. The buffers belong to
// the host; the nine inputs are only read and m_output is only written. They need no
// alignment beyond that of a float.
struct MixBuffers {
    float* m_input1;       // "Input 1": audio input of channel 1
    float* m_volume1;      // "Volume 1": volume of channel 1; 1.0 is 10 volts
    float* m_input2;       // "Input 2"
    float* m_volume2;      // "Volume 2"
    float* m_input3;       // "Input 3"
    float* m_volume3;      // "Volume 3"
    float* m_input4;       // "Input 4"
    float* m_volume4;      // "Volume 4"
    float* m_main_volume;  // "Main Vol.": volume applied to the sum
    float* m_output;       // "Output": the mixed signal
};

// Each kernel mixes samples [start, start + count) of every buffer; a count of 0 or less
// writes nothing. Exponential squares every volume, Linear takes them as they are. A kernel
// mixes whole blocks of kBlock samples, then the rest as pairs and a last single sample.

// Eight samples a step as pairs of doubles. Runs on every processor the plug-in supports.
struct Sse2Kernel {
    static const int32_t kBlock = 8;
    static void Exponential(const MixBuffers& buffers, int32_t start, int32_t count) noexcept;
    static void Linear(const MixBuffers& buffers, int32_t start, int32_t count) noexcept;
};

// Sixteen samples a step as quadruples of doubles (AVX, no FMA). Call it only where
// AvxUsable() holds. Every return leaves the upper halves of the vector registers clear.
struct AvxKernel {
    static const int32_t kBlock = 16;
    static void Exponential(const MixBuffers& buffers, int32_t start, int32_t count) noexcept;
    static void Linear(const MixBuffers& buffers, int32_t start, int32_t count) noexcept;
};

// A stretch shorter than a block (the host calls the process function for every stretch
// between two events, so a busy patch has many of a few samples): pairs of doubles and a last
// single sample, with no loop over blocks, no stack realignment and no AVX state to clear.
// Runs on every processor the plug-in supports. The process functions mix any count below
// the kernel's kBlock with the same code (MixShort, mix_short.h).
struct ShortKernel {
    static void Exponential(const MixBuffers& buffers, int32_t start, int32_t count) noexcept;
    static void Linear(const MixBuffers& buffers, int32_t start, int32_t count) noexcept;
};

enum KernelKind { KERNEL_SSE2 = 0, KERNEL_AVX = 1 };

// The processor has AVX and the operating system saves its registers (CPUID, XGETBV).
bool AvxUsable();

// The environment variable that may restrict the choice, read each time an object is made
// (makeModule): "sse2" makes it SSE2 on any processor; unset, or any other value, leaves it to
// the processor.
extern const char kKernelVariable[];  // "MIXER4_KERNEL"

// The kernel for an object: AVX where AvxUsable(), unless `request` (the value of
// kKernelVariable, or null) is "sse2".
KernelKind PickKernel(const char* request);

// PickKernel of this process's environment as it is now.
KernelKind PickKernelFromEnvironment();

}  // namespace mixer4

#if defined(MIXER4_VISIBILITY_PUSHED)
#pragma GCC visibility pop
#undef MIXER4_VISIBILITY_PUSHED
#endif

#endif  // MIXER4_MIX_KERNEL_H

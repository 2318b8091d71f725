// mix_kernel.cpp - the SSE2 and AVX mixing loops and the choice between them.
//
// Both kernels mix whole blocks of samples (8 with SSE2, 16 with AVX; mix_blocks.inc, written
// once for both) and the rest one sample at a time. Every float is widened by a conversion
// straight from memory (the load folded into it, no alignment needed), products and sums run in
// the order of the single-sample tail, and each sum is narrowed to float by one packed
// conversion, which rounds as a scalar one does. The widening is exact and every double
// operation is correctly rounded, so every path gives the same bits.
//
// The AVX code is compiled for AVX function by function (the pragma below), in a file that is
// otherwise SSE2 with SSE2 scalar arithmetic. An AVX entry, tail included, calls nothing and
// clears the upper register halves before it returns (vzeroupper), so the caller's SSE code
// pays no transition. The rounding mode is the caller's; the floating-point mode is never
// changed.
#include "mix_kernel.h"

#include <cpuid.h>
#include <immintrin.h>
#include <stdlib.h>
#include <string.h>

namespace mixer4 {
namespace {

#define MIX_ALWAYS_INLINE inline __attribute__((always_inline))

// One sample of the formula in double precision, rounded to float once; a channel term is
// Gain(V) * I and the result is sum * Gain(M), Gain being the square or the volume itself.
template <bool kSquared>
MIX_ALWAYS_INLINE double Gain(double v) {
    return kSquared ? v * v : v;
}

// The samples from i up to end one at a time: the tail after the packed blocks.
template <bool kSquared>
MIX_ALWAYS_INLINE void MixTail(const MixBuffers& b, int32_t i, int32_t end) {
    for (; i < end; ++i) {
        double s = Gain<kSquared>(b.m_volume1[i]) * static_cast<double>(b.m_input1[i]);
        s += Gain<kSquared>(b.m_volume2[i]) * static_cast<double>(b.m_input2[i]);
        s += Gain<kSquared>(b.m_volume3[i]) * static_cast<double>(b.m_input3[i]);
        s += Gain<kSquared>(b.m_volume4[i]) * static_cast<double>(b.m_input4[i]);
        b.m_output[i] = static_cast<float>(s * Gain<kSquared>(b.m_main_volume[i]));
        // A tail is shorter than a block: keeps -O3 from vectorising it (into spills).
        __asm__ volatile("" : : : "memory");
    }
}

// ---- SSE2: eight samples a step, four pairs of doubles ----------------------------------------

namespace sse2 {

typedef __m128d V;
const int32_t kLanes = 2;

// GCC does not fold the load into the conversion on its own.
MIX_ALWAYS_INLINE V Widen(const float* p) {
    struct Pair {
        float f[2];
    };
    V r;
    __asm__("cvtps2pd %1, %0" : "=x"(r) : "m"(*reinterpret_cast<const Pair*>(p)));
    return r;
}
MIX_ALWAYS_INLINE V Mul(V a, V b) { return _mm_mul_pd(a, b); }
MIX_ALWAYS_INLINE V Add(V a, V b) { return _mm_add_pd(a, b); }
MIX_ALWAYS_INLINE void Store(float* p, V v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v));
}

#include "mix_blocks.inc"

template <bool kSquared>
void Mix(const MixBuffers& b, int32_t start, int32_t count) {
    if (count <= 0) return;
    MixTail<kSquared>(b, MixBlocks<kSquared>(b, start, count), start + count);
}

}  // namespace sse2

// ---- AVX: sixteen samples a step, four quadruples of doubles ---------------------------------

#if defined(__clang__)  // the fuzzers' build: clang takes the same target as an attribute
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

namespace avx {

typedef __m256d V;
const int32_t kLanes = 4;

MIX_ALWAYS_INLINE V Widen(const float* p) {
    struct Quad {
        float f[4];
    };
    V r;
    __asm__("vcvtps2pd %1, %0" : "=x"(r) : "m"(*reinterpret_cast<const Quad*>(p)));
    return r;
}
MIX_ALWAYS_INLINE V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
MIX_ALWAYS_INLINE V Add(V a, V b) { return _mm256_add_pd(a, b); }
MIX_ALWAYS_INLINE void Store(float* p, V v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }

#include "mix_blocks.inc"

// A whole call: the blocks and the tail in one function that calls nothing, which clears the
// upper register halves before it returns, so that the caller runs SSE code without a
// transition.
template <bool kSquared>
MIX_ALWAYS_INLINE void Mix(const MixBuffers& b, int32_t start, int32_t count) {
    if (count <= 0) return;
    MixTail<kSquared>(b, MixBlocks<kSquared>(b, start, count), start + count);
    _mm256_zeroupper();
}

}  // namespace avx

}  // namespace

// The AVX entries are AVX functions themselves: one call from the process function, and the
// tail runs as AVX-encoded scalar code with the same operations.
void AvxKernel::Exponential(const MixBuffers& buffers, int32_t start, int32_t count) noexcept {
    avx::Mix<true>(buffers, start, count);
}

void AvxKernel::Linear(const MixBuffers& buffers, int32_t start, int32_t count) noexcept {
    avx::Mix<false>(buffers, start, count);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

// XCR0: which register states the operating system saves on a switch.
uint32_t EnabledStates() {
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

}  // namespace

void Sse2Kernel::Exponential(const MixBuffers& buffers, int32_t start, int32_t count) noexcept {
    sse2::Mix<true>(buffers, start, count);
}

void Sse2Kernel::Linear(const MixBuffers& buffers, int32_t start, int32_t count) noexcept {
    sse2::Mix<false>(buffers, start, count);
}

bool AvxUsable() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
    if ((ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
    const uint32_t kSseState = 1u << 1, kAvxState = 1u << 2;
    return (EnabledStates() & (kSseState | kAvxState)) == (kSseState | kAvxState);
}

const char kKernelVariable[] = "MIXER4_KERNEL";

KernelKind PickKernel(const char* request) {
    if (request && strcmp(request, "sse2") == 0) return KERNEL_SSE2;
    return AvxUsable() ? KERNEL_AVX : KERNEL_SSE2;
}

KernelKind PickKernelFromEnvironment() { return PickKernel(getenv(kKernelVariable)); }

}  // namespace mixer4

// mix_kernel.cpp - the SSE2 and AVX mixing loops and the choice between them.
//
// Both kernels mix whole blocks of samples (8 with SSE2, 16 with AVX; mix_blocks.inc, written
// once for both) and the rest as pairs and a last single sample; the short kernel is that rest
// alone, for stretches shorter than a block. Every float is widened by a conversion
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

#include "mix_short.h"

// Every kernel entry starts on a 64-byte boundary, so that changes in the code placed before it
// do not move its loops: at 16 samples the SSE2 kernel in the DLL took 2 to 3 % more or less
// time with nothing changed but where it lay.
#define MIX_KERNEL_ENTRY __attribute__((aligned(64)))

namespace mixer4 {

// ---- SSE2: eight samples a step, four pairs of doubles (the primitives: mix_short.h) ----------

namespace sse2 {

#include "mix_blocks.inc"
static_assert(4 * kLanes == Sse2Kernel::kBlock, "the SSE2 kernel's block");

template <bool kSquared>
void Mix(const MixBuffers& b, int32_t start, int32_t count) {
    if (count <= 0) return;
    MixRest<kSquared>(b, MixBlocks<kSquared>(b, start, count), start + count);
}

}  // namespace sse2

// ---- AVX: sixteen samples a step, four quadruples of doubles ---------------------------------

#if defined(__clang__)  // the fuzzers' build: clang takes the same target as an attribute
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

namespace {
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

// Pairs of doubles in the lower halves, VEX-encoded like everything here (no transition).
typedef __m128d Pair;
MIX_ALWAYS_INLINE Pair WidenPair(const float* p) {
    struct Two {
        float f[2];
    };
    Pair r;
    __asm__("vcvtps2pd %1, %0" : "=x"(r) : "m"(*reinterpret_cast<const Two*>(p)));
    return r;
}
MIX_ALWAYS_INLINE Pair MulPair(Pair a, Pair b) { return _mm_mul_pd(a, b); }
MIX_ALWAYS_INLINE Pair AddPair(Pair a, Pair b) { return _mm_add_pd(a, b); }
MIX_ALWAYS_INLINE void StorePair(float* p, Pair v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v));
}

#include "mix_rest.inc"
#include "mix_blocks.inc"
static_assert(4 * kLanes == AvxKernel::kBlock, "the AVX kernel's block");

// A whole call: the blocks and the tail in one function that calls nothing, which clears the
// upper register halves before it returns, so that the caller runs SSE code without a
// transition.
template <bool kSquared>
MIX_ALWAYS_INLINE void Mix(const MixBuffers& b, int32_t start, int32_t count) {
    if (count <= 0) return;
    MixRest<kSquared>(b, MixBlocks<kSquared>(b, start, count), start + count);
    _mm256_zeroupper();
}

}  // namespace avx

}  // namespace

// The AVX entries are AVX functions themselves: one call from the process function, and the
// tail runs as AVX-encoded scalar code with the same operations.
MIX_KERNEL_ENTRY
void AvxKernel::Exponential(const MixBuffers& buffers, int32_t start, int32_t count) noexcept {
    avx::Mix<true>(buffers, start, count);
}

MIX_KERNEL_ENTRY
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

MIX_KERNEL_ENTRY
void Sse2Kernel::Exponential(const MixBuffers& buffers, int32_t start, int32_t count) noexcept {
    sse2::Mix<true>(buffers, start, count);
}

MIX_KERNEL_ENTRY
void Sse2Kernel::Linear(const MixBuffers& buffers, int32_t start, int32_t count) noexcept {
    sse2::Mix<false>(buffers, start, count);
}

// (The process functions mix short stretches inline: these are for tests and benchmarks.)
void ShortKernel::Exponential(const MixBuffers& buffers, int32_t start, int32_t count) noexcept {
    MixShort<true>(buffers, start, count);
}

void ShortKernel::Linear(const MixBuffers& buffers, int32_t start, int32_t count) noexcept {
    MixShort<false>(buffers, start, count);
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

// mix_short.h - the mix of a stretch shorter than a block, and the SSE2 primitives it and the
// SSE2 kernel share (mix_kernel.cpp).
//
// The host calls a process function for every stretch between two events, so a busy patch has
// many stretches of a few samples. The process functions mix those here (by a jump to one of
// two functions that take their arguments in registers): no loop over blocks, no stack
// realignment, no AVX state to clear. MixShort gives the bits of every kernel (see
// mix_kernel.h): pairs of doubles, then a last single sample.
#ifndef MIXER4_MIX_SHORT_H
#define MIXER4_MIX_SHORT_H

#include <emmintrin.h>
#include <stdint.h>

#include "mix_kernel.h"

#define MIX_ALWAYS_INLINE inline __attribute__((always_inline))

namespace mixer4 {

// One sample of the formula in double precision, rounded to float once; a channel term is
// Gain(V) * I and the result is sum * Gain(M), Gain being the square or the volume itself.
template <bool kSquared>
MIX_ALWAYS_INLINE double Gain(double v) {
    return kSquared ? v * v : v;
}

// Sample i alone. The output's address is read only once the result is formed (the fence keeps
// GCC from reading it early), so that the sample needs one address register besides b and i.
template <bool kSquared>
MIX_ALWAYS_INLINE void MixOne(const MixBuffers& b, int32_t i) {
    double s = Gain<kSquared>(b.m_volume1[i]) * static_cast<double>(b.m_input1[i]);
    s += Gain<kSquared>(b.m_volume2[i]) * static_cast<double>(b.m_input2[i]);
    s += Gain<kSquared>(b.m_volume3[i]) * static_cast<double>(b.m_input3[i]);
    s += Gain<kSquared>(b.m_volume4[i]) * static_cast<double>(b.m_input4[i]);
    s *= Gain<kSquared>(b.m_main_volume[i]);
    __asm__ volatile("" : "+x"(s) : : "memory");
    b.m_output[i] = static_cast<float>(s);
}

// ---- SSE2: pairs of doubles -------------------------------------------------------------------

namespace sse2 {

typedef __m128d V;
const int32_t kLanes = 2;

// GCC does not fold the load into the conversion on its own.
MIX_ALWAYS_INLINE V Widen(const float* p) {
    struct Two {
        float f[2];
    };
    V r;
    __asm__("cvtps2pd %1, %0" : "=x"(r) : "m"(*reinterpret_cast<const Two*>(p)));
    return r;
}
MIX_ALWAYS_INLINE V Mul(V a, V b) { return _mm_mul_pd(a, b); }
MIX_ALWAYS_INLINE V Add(V a, V b) { return _mm_add_pd(a, b); }
MIX_ALWAYS_INLINE void Store(float* p, V v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v));
}

// Pairs are this width's vectors.
typedef V Pair;
MIX_ALWAYS_INLINE Pair WidenPair(const float* p) { return Widen(p); }
MIX_ALWAYS_INLINE Pair MulPair(Pair a, Pair b) { return Mul(a, b); }
MIX_ALWAYS_INLINE Pair AddPair(Pair a, Pair b) { return Add(a, b); }
MIX_ALWAYS_INLINE void StorePair(float* p, Pair v) { Store(p, v); }

#include "mix_rest.inc"

}  // namespace sse2

// The two paths of a short stretch, out of line, each taking the stretch in registers (the start
// first: GCC then leaves the index where it arrives), so that a process function reaches either
// by a jump (see MixShort).
//
// A build that realigns the stack (mingw's default with SSE2) sets up a frame pointer in every
// function that holds a vector of doubles, in case it must spill one to an aligned slot; it
// drops the frame again only where the function saves no register and touches no stack. The
// pairs hold vectors and need four registers, so they keep that frame. A single sample, the
// commonest stretch, holds scalar doubles only and runs in the three registers a function may
// change (the index, the buffers, one address): no frame, no save, nothing on the stack.

// A count of 1: the sample at start.
template <bool kSquared>
static __attribute__((noinline, noclone, regparm(3))) void MixSingle(int32_t start,
                                                                     const MixBuffers* b,
                                                                     int32_t) {
    MixOne<kSquared>(*b, start);
}

// Two or more samples; 0 or less writes nothing.
template <bool kSquared>
static __attribute__((noinline, regparm(3))) void MixPairs(int32_t start, const MixBuffers* b,
                                                           int32_t count) {
    sse2::MixRest<kSquared>(*b, start, start + count);
}

// Samples [start, start + count), count below a kernel's block; 0 or less writes nothing. A
// single sample, the shortest and most common stretch, is tested for first.
template <bool kSquared>
MIX_ALWAYS_INLINE void MixShort(const MixBuffers& b, int32_t start, int32_t count) {
    if (__builtin_expect(count == 1, 1))
        MixSingle<kSquared>(start, &b, count);
    else
        MixPairs<kSquared>(start, &b, count);
}

}  // namespace mixer4

#endif  // MIXER4_MIX_SHORT_H

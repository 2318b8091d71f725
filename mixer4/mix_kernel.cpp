// mix_kernel.cpp - SSE2 mixing loops: four samples a step as two pairs of doubles.
//
// Each group of four floats is widened by two packed conversions straight from memory (low
// pair, high pair); products and sums run on pairs of doubles in the same order as the
// single-sample tail, and each pair of results is narrowed with one packed conversion. The
// widening is exact and every double operation is correctly rounded, so the packed path and
// the tail agree bit for bit. The rounding mode is whatever the host has set (to nearest by
// default), the same for both paths; the floating-point mode is never changed here.
#include "mix_kernel.h"

#include <emmintrin.h>

namespace mixer4 {
namespace {

// The two responses differ only in the gain that a volume sample gives:
// a channel term is Gain(V) * I and the result is sum * Gain(M).
struct SquaredGain {
    static __m128d Gain(__m128d v) { return _mm_mul_pd(v, v); }
    static double Gain(double v) { return v * v; }
};
struct PlainGain {
    static __m128d Gain(__m128d v) { return v; }
    static double Gain(double v) { return v; }
};

// Two floats at p as a pair of doubles. Converting straight from memory saves a load and a
// shuffle per pair; GCC does not fold the load into the conversion on its own.
inline __m128d WidenPair(const float* p) {
#if defined(__GNUC__)
    struct Pair {
        float f[2];
    };
    __m128d r;
    __asm__("cvtps2pd %1, %0" : "=x"(r) : "m"(*reinterpret_cast<const Pair*>(p)));
    return r;
#else
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
#endif
}

// The four floats at p as two pairs of doubles.
inline void Widen(const float* p, __m128d& low, __m128d& high) {
    low = WidenPair(p);
    high = WidenPair(p + 2);
}

// Two pairs of doubles, each rounded to float once, stored as four floats at p.
inline void Narrow(float* p, __m128d low, __m128d high) {
    _mm_storeu_ps(p, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
}

// Gain(V) * I of channel k for the four samples from i.
template <class R>
inline void Term(const MixBuffers& b, int k, int32_t i, __m128d& low, __m128d& high) {
    __m128d il, ih, vl, vh;
    Widen(b.input[k] + i, il, ih);
    Widen(b.volume[k] + i, vl, vh);
    low = _mm_mul_pd(R::Gain(vl), il);
    high = _mm_mul_pd(R::Gain(vh), ih);
}

// Adds channel k's term to the running sums, in channel order.
template <class R>
inline void Add(const MixBuffers& b, int k, int32_t i, __m128d& low, __m128d& high) {
    __m128d tl, th;
    Term<R>(b, k, i, tl, th);
    low = _mm_add_pd(low, tl);
    high = _mm_add_pd(high, th);
}

template <class R>
inline double Term(const MixBuffers& b, int k, int32_t i) {
    return R::Gain(static_cast<double>(b.volume[k][i])) * static_cast<double>(b.input[k][i]);
}

template <class R>
void Mix(const MixBuffers& b, int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128d sl, sh;
        Term<R>(b, 0, i, sl, sh);
        for (int k = 1; k < 4; ++k) Add<R>(b, k, i, sl, sh);
        __m128d ml, mh;
        Widen(b.main_volume + i, ml, mh);
        Narrow(b.output + i, _mm_mul_pd(sl, R::Gain(ml)), _mm_mul_pd(sh, R::Gain(mh)));
    }
    for (; i < count; ++i) {
        double s = Term<R>(b, 0, i);
        s += Term<R>(b, 1, i);
        s += Term<R>(b, 2, i);
        s += Term<R>(b, 3, i);
        b.output[i] = static_cast<float>(s * R::Gain(static_cast<double>(b.main_volume[i])));
    }
}

}  // namespace

void MixExponential(const MixBuffers& buffers, int32_t count) { Mix<SquaredGain>(buffers, count); }

void MixLinear(const MixBuffers& buffers, int32_t count) { Mix<PlainGain>(buffers, count); }

}  // namespace mixer4

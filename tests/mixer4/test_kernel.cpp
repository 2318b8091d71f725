// The SSE2 mixing loops, called directly: bit for bit the plain double-precision formula,
// over random, cancellation-heavy and special inputs, at every alignment and length.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "mix_kernel.h"
#include "mixer_host.h"

namespace mixer4_test {
namespace {

// Nine input buffers and an output buffer of n samples, with room to start anywhere.
struct Data {
    explicit Data(size_t n) : in(9, std::vector<float>(n + 8)), out(n + 8) {}
    std::vector<std::vector<float>> in;  // I1 V1 I2 V2 I3 V3 I4 V4 M
    std::vector<float> out;
    mixer4::MixBuffers At(size_t start) {
        mixer4::MixBuffers b = {
            {&in[0][start], &in[2][start], &in[4][start], &in[6][start]},
            {&in[1][start], &in[3][start], &in[5][start], &in[7][start]},
            &in[8][start],
            &out[start]};
        return b;
    }
};

bool SameResult(float a, float b) {
    if (isnan(a) && isnan(b)) return true;  // which NaN comes out is the processor's business
    return memcmp(&a, &b, sizeof a) == 0;
}

// Floats spread over many binades, both signs, every mantissa bit random.
float WideFloat(std::mt19937& rng, int min_exp, int max_exp) {
    std::uniform_int_distribution<uint32_t> mant(0, (1u << 23) - 1), sign(0, 1);
    std::uniform_int_distribution<int> e(min_exp, max_exp);
    const uint32_t bits = (sign(rng) << 31) | (uint32_t(e(rng) + 127) << 23) | mant(rng);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// Runs both loops on d at several starts and lengths and compares every sample with the
// formula; the samples around the stretch must stay as they were.
void Check(Data& d, size_t n) {
    const float kUntouched = -777.0f;
    for (bool linear : {false, true}) {
        for (size_t start : {0u, 1u, 2u, 3u}) {
            for (size_t count : {n, n - 1, n - 3, size_t(5), size_t(1)}) {
                if (count > n) continue;
                SCOPED_TRACE(testing::Message() << (linear ? "linear" : "exponential") << " start "
                                                << start << " count " << count);
                for (float& x : d.out) x = kUntouched;
                if (linear)
                    mixer4::MixLinear(d.At(start), int32_t(count));
                else
                    mixer4::MixExponential(d.At(start), int32_t(count));
                for (size_t i = 0; i < d.out.size(); ++i) {
                    if (i < start || i >= start + count) {
                        ASSERT_EQ(d.out[i], kUntouched) << "sample " << i;
                        continue;
                    }
                    const float in[4] = {d.in[0][i], d.in[2][i], d.in[4][i], d.in[6][i]};
                    const float vol[4] = {d.in[1][i], d.in[3][i], d.in[5][i], d.in[7][i]};
                    const float want = linear ? ExpectedLinear(in, vol, d.in[8][i])
                                              : ExpectedExponential(in, vol, d.in[8][i]);
                    ASSERT_TRUE(SameResult(d.out[i], want))
                        << "sample " << i << ": " << d.out[i] << " instead of " << want;
                }
            }
        }
    }
}

TEST(Mixer4Kernel, RandomInputsBitForBit) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 20; ++round) {
        const size_t n = 200 + size_t(round) * 37;
        Data d(n);
        for (auto& buffer : d.in)
            for (float& x : buffer) x = WideFloat(rng, -30, 10);
        Check(d, n);
    }
}

// Two channels carry a huge term and (nearly) its negative, the other two small terms, with
// the pair moving over all six channel pairs: added in any other order, the small terms are
// lost against the huge one or kept where they should be lost, and the result changes.
TEST(Mixer4Kernel, CancellationBitForBit) {
    const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(0.5f, 1.0f);
    const size_t n = 1200;
    Data d(n);
    for (size_t i = 0; i < d.out.size(); ++i) {
        const int* pair = pairs[(i / 2) % 6];
        const float huge = WideFloat(rng, 20, 40), v = unit(rng);
        // Every other sample cancels exactly; the rest leave a few units in the last place.
        const float near = i % 2 ? -huge : -huge * (1.0f + ldexpf(float(1 + i % 5), -23));
        for (int k = 0; k < 4; ++k) {
            d.in[2 * k][i] = WideFloat(rng, -3, 3);
            d.in[2 * k + 1][i] = unit(rng);
        }
        d.in[2 * pair[0]][i] = huge;
        d.in[2 * pair[1]][i] = near;
        d.in[2 * pair[0] + 1][i] = v;
        d.in[2 * pair[1] + 1][i] = v;
        d.in[8][i] = WideFloat(rng, -3, 3);
    }
    Check(d, n);
}

TEST(Mixer4Kernel, SpecialValuesBitForBit) {
    const float specials[] = {0.0f, -0.0f, 1e-45f, -1e-40f, 1.17549435e-38f, 3.4e38f, -3.4e38f,
                              INFINITY, -INFINITY, NAN, 1.0f, -1.0f, 0.5f, 1e-20f};
    const size_t k = sizeof specials / sizeof specials[0];
    std::mt19937 rng(5);
    std::uniform_int_distribution<size_t> pick(0, k - 1);
    const size_t n = 4000;
    Data d(n);
    for (auto& buffer : d.in)
        for (float& x : buffer) x = specials[pick(rng)];
    Check(d, n);
}

}  // namespace
}  // namespace mixer4_test

// reference_x87.cpp - the naive loop of the mix. Built with -mfpmath=387 -mno-sse: x87 code,
// nothing vectorised. Its results may differ from the plug-in's in the last bit (x87 keeps
// extended precision); it is only timed.
#include "reference_x87.h"

void ReferenceExponential(const mixer4::MixBuffers& b, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const double v1 = b.volume[0][i], v2 = b.volume[1][i], v3 = b.volume[2][i],
                     v4 = b.volume[3][i], m = b.main_volume[i];
        b.output[i] = static_cast<float>((v1 * v1 * b.input[0][i] + v2 * v2 * b.input[1][i] +
                                          v3 * v3 * b.input[2][i] + v4 * v4 * b.input[3][i]) *
                                         (m * m));
    }
}

void ReferenceLinear(const mixer4::MixBuffers& b, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        b.output[i] = static_cast<float>(
            (static_cast<double>(b.volume[0][i]) * b.input[0][i] +
             static_cast<double>(b.volume[1][i]) * b.input[1][i] +
             static_cast<double>(b.volume[2][i]) * b.input[2][i] +
             static_cast<double>(b.volume[3][i]) * b.input[3][i]) *
            b.main_volume[i]);
    }
}

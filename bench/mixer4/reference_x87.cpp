// reference_x87.cpp - the naive loop of the mix. Built with -mfpmath=387 -mno-sse: x87 code,
// nothing vectorised. Its results may differ from the plug-in's in the last bit (x87 keeps
// extended precision); it is only timed.
#include "reference_x87.h"

void ReferenceExponential(const mixer4::MixBuffers& b, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const double v1 = b.m_volume1[i], v2 = b.m_volume2[i], v3 = b.m_volume3[i],
                     v4 = b.m_volume4[i], m = b.m_main_volume[i];
        b.m_output[i] = static_cast<float>((v1 * v1 * b.m_input1[i] + v2 * v2 * b.m_input2[i] +
                                            v3 * v3 * b.m_input3[i] + v4 * v4 * b.m_input4[i]) *
                                           (m * m));
    }
}

void ReferenceLinear(const mixer4::MixBuffers& b, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        b.m_output[i] = static_cast<float>(
            (static_cast<double>(b.m_volume1[i]) * b.m_input1[i] +
             static_cast<double>(b.m_volume2[i]) * b.m_input2[i] +
             static_cast<double>(b.m_volume3[i]) * b.m_input3[i] +
             static_cast<double>(b.m_volume4[i]) * b.m_input4[i]) *
            b.m_main_volume[i]);
    }
}

// uses_avx: no defect. It produces the sound module's samples with AVX where the processor has
// it (asked in each process call), so that validate names AVX among the extensions it uses.
#include <immintrin.h>

#include "sound_module.h"

namespace {

__attribute__((target("avx"))) void ScaleAvx(const float* in, float* out, int32_t count, float gain) {
    int32_t i = 0;
    const __m256 g = _mm256_set1_ps(gain);
    for (; i + 8 <= count; i += 8) _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_loadu_ps(in + i), g));
    for (; i < count; ++i) out[i] = in[i] * gain;
    _mm256_zeroupper();
}

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        __builtin_cpu_init();  // (the library is not linked with the runtime's start-up code)
        if (!__builtin_cpu_supports("avx")) return SoundModule::Produce(in, out, count);
        ScaleAvx(in, out, count, m_gain ? 1.0f : 0.5f);
    }
};

}  // namespace

BROKEN_PLUGIN(Module, "uses_avx")

// mixer_host.h - what every mixer4 test shares: the pin indices, the library as the tests
// load it, and the two formulas the mix must give.
#ifndef TESTS_MIXER4_MIXER_HOST_H
#define TESTS_MIXER4_MIXER_HOST_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "breach_check.h"
#include "mixer4_pins.h"
#include "sehost/host.h"

namespace mixer4_test {

// Pin indices of mixer4 (mixer4_pins.h).
enum {
    kInput1 = mixer4::PN_INPUT1,
    kVolume1 = mixer4::PN_VOLUME1,
    kInput2 = mixer4::PN_INPUT2,
    kVolume2 = mixer4::PN_VOLUME2,
    kInput3 = mixer4::PN_INPUT3,
    kVolume3 = mixer4::PN_VOLUME3,
    kInput4 = mixer4::PN_INPUT4,
    kVolume4 = mixer4::PN_VOLUME4,
    kMainVolume = mixer4::PN_MAIN_VOLUME,
    kOutput = mixer4::PN_OUTPUT,
    kResponse = mixer4::PN_RESPONSE,
    kPins = mixer4::PIN_COUNT,
    kStreams = mixer4::STREAM_PIN_COUNT
};

// The library, loaded on first use and kept until the program ends.
inline const sehost::Library& Mixer4() { return sehost_test::SharedLibrary(MIXER4_LIBRARY); }

// The two formulas in double precision, rounded once: what the mixer must produce.
inline float ExpectedExponential(const float in[4], const float vol[4], float main) {
    double s = 0;
    for (int k = 0; k < 4; ++k) {
        const double v = vol[k];
        s = k == 0 ? (v * v) * in[k] : s + (v * v) * in[k];
    }
    return static_cast<float>(s * (static_cast<double>(main) * main));
}
inline float ExpectedLinear(const float in[4], const float vol[4], float main) {
    double s = 0;
    for (int k = 0; k < 4; ++k) {
        const double t = static_cast<double>(vol[k]) * in[k];
        s = k == 0 ? t : s + t;
    }
    return static_cast<float>(s * main);
}

}  // namespace mixer4_test

#endif  // TESTS_MIXER4_MIXER_HOST_H

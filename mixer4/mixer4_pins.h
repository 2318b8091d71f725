// mixer4_pins.h - mixer4's pin indices, in the order the host knows them: the one list the
// plug-in, its tests and its benchmark share.
#ifndef MIXER4_MIXER4_PINS_H
#define MIXER4_MIXER4_PINS_H

namespace mixer4 {

enum {
    PN_INPUT1 = 0,
    PN_VOLUME1 = 1,
    PN_INPUT2 = 2,
    PN_VOLUME2 = 3,
    PN_INPUT3 = 4,
    PN_VOLUME3 = 5,
    PN_INPUT4 = 6,
    PN_VOLUME4 = 7,
    PN_MAIN_VOLUME = 8,
    PN_OUTPUT = 9,
    PN_RESPONSE = 10,
    PIN_COUNT = 11,
    STREAM_PIN_COUNT = 10  // pins 0 to 9 are audio streams
};

}  // namespace mixer4

#endif  // MIXER4_MIXER4_PINS_H

// chanmap_pins.h - chanmap's pin indices, in the order DescribePin answers them: the one list
// the plug-in, its tests and its benchmark share.
#ifndef CHANMAP_CHANMAP_PINS_H
#define CHANMAP_CHANMAP_PINS_H

namespace chanmap {

enum {
    PIN_CHANNEL_FIRST = 0,    // "Channel 1 to" ... "Channel 16 to": pins 0 to 15
    PIN_CHANNEL_COUNT = 16,   // one per source channel
    PIN_MIDI_IN = 16,         // "MIDI In"
    PIN_MIDI_OUT = 17,        // "MIDI Out"
    PIN_MAPPING_ACTIVE = 18,  // "Mapping Active"
    PIN_COUNT = 19
};

}  // namespace chanmap

#endif  // CHANMAP_CHANMAP_PINS_H

// se_pin_rule.h - how a DSP module's pin descriptions become its pins: which descriptions get a
// pin, how the last one repeats, and where the host's pin count cuts the list. The frame creates
// its pins with WalkPins and the stand-in host numbers its view of them with the same walk, so
// the two cannot disagree. C++, header-only, standard library free.
#ifndef SE_PIN_RULE_H
#define SE_PIN_RULE_H

#include <stdint.h>
#include <string.h>

#include "se/se_abi.h"

namespace se {

// Whether a description gets a DSP pin: it is not part of the GUI link, or the DSP side uses it
// too. Pin indices are dense over the descriptions that get one.
inline bool GetsPin(uint32_t flags) {
    return (flags & IO_UI_COMMUNICATION) == 0 || (flags & IO_UI_AND_DSP) != 0;
}

// Whether pins counted beyond the described ones repeat this (last) description.
inline bool RepeatsLast(uint32_t flags) {
    return GetsPin(flags) && (flags & IO_REPEATABLE) != 0;
}

// Walks the descriptions for a host that keeps `count` pins and binds each pin once.
//   describe(d, SEPinProperties* record) -> bool: fills description d into the record, which the
//       walk clears first; false ends the list.
//   bind(pin, description, const SEPinProperties& record, bool repeated): pin `pin` takes
//       description `description`; repeated pins use no variable of the plug-in.
// describe is asked for d = 0, 1, ... until it answers false or the pins are used up (the
// description fetched then is not used); then, if any was examined, once more for the last one
// examined. When that one gets a pin and is IO_REPEATABLE, every remaining pin up to count - 1
// repeats it. Pins that neither step reaches stay unbound. Answers the number of pins bound.
template <class Describe, class Bind>
int32_t WalkPins(int32_t count, Describe&& describe, Bind&& bind) {
    SEPinProperties record;
    int32_t d = 0;
    int32_t p = 0;
    for (;;) {
        memset(&record, 0, sizeof record);
        if (!describe(d, &record)) break;
        if (p >= count) break;
        if (GetsPin(record.flags)) {
            bind(p, d, static_cast<const SEPinProperties&>(record), false);
            ++p;
        }
        ++d;
    }
    if (d == 0) return p;

    const int32_t last = d - 1;
    memset(&record, 0, sizeof record);
    describe(last, &record);
    if (RepeatsLast(record.flags))
        for (; p < count; ++p) bind(p, last, static_cast<const SEPinProperties&>(record), true);
    return p;
}

}  // namespace se

#endif  // SE_PIN_RULE_H

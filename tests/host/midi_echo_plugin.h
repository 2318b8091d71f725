/* midi_echo_plugin.h - the body of a defective plug-in that echoes every MIDI message it
 * receives, with "MIDI In" (pin 0) and "MIDI Out" (pin 1) and a process function that only
 * asks for sleep. The including file defines where the echo goes (wrong):
 *   ECHO_PIN            the pin it sends on
 *   ECHO_CLOCK(event)   the clock it sends at
 *   ECHO_PINS           optional: its pins, in place of "MIDI In" and "MIDI Out" */
#ifndef MIDI_ECHO_PLUGIN_H
#define MIDI_ECHO_PLUGIN_H

#include "defective_plugin.h"

#ifndef ECHO_PINS
#define ECHO_PINS {DR_IN, DT_MIDI, "MIDI In", -1}, {DR_OUT, DT_MIDI, "MIDI Out", -1}
#endif

static const Pin *DefectivePins(int32_t *count) {
    static const Pin pins[] = {ECHO_PINS};
    *count = (int32_t)(sizeof pins / sizeof pins[0]);
    return pins;
}
static void SE_CALL DefectiveProcess(void *object, int32_t start, int32_t count) {
    (void)start;
    (void)count;
    CallHost((Defective *)object, HC_SLEEP, 0, 0, 0);
}
static void SE_CALL DefectiveEvent(void *object, SEEvent *event) {
    if (event->event_type == EV_MIDI)
        CallHost((Defective *)object, HC_SEND_MIDI, ECHO_PIN, event->int_value, ECHO_CLOCK(event));
}

#endif /* MIDI_ECHO_PLUGIN_H */

/* merges_two_midi_inputs.c - a plug-in with two MIDI inputs, "MIDI In A" and "MIDI In B", whose
 * every message leaves "MIDI Out" unchanged at the clock it came, for renders of several MIDI
 * files into one output. It breaks no rule; the body is the host tests' test plug-in's. */
#include "defective_plugin.h"

static const Pin *DefectivePins(int32_t *count) {
    static const Pin pins[] = {
        {DR_IN, DT_MIDI, "MIDI In A", -1}, {DR_IN, DT_MIDI, "MIDI In B", -1}, {DR_OUT, DT_MIDI, "MIDI Out", -1}};
    *count = 3;
    return pins;
}
static void SE_CALL DefectiveProcess(void *object, int32_t start, int32_t count) {
    (void)start;
    (void)count;
    CallHost((Defective *)object, HC_SLEEP, 0, 0, 0);
}
static void SE_CALL DefectiveEvent(void *object, SEEvent *event) {
    if (event->event_type == EV_MIDI) CallHost((Defective *)object, HC_SEND_MIDI, 2, event->int_value, event->time_stamp);
}

/* midi_into_past_plugin.c - defect: every MIDI message it receives leaves "MIDI Out" one sample
 * before the clock it came at. */
#include "defective_plugin.h"

static const Pin *DefectivePins(int32_t *count) {
    static const Pin pins[] = {{DR_IN, DT_MIDI, "MIDI In", -1}, {DR_OUT, DT_MIDI, "MIDI Out", -1}};
    *count = 2;
    return pins;
}
static void SE_CALL DefectiveProcess(void *object, int32_t start, int32_t count) {
    (void)start;
    (void)count;
    CallHost((Defective *)object, HC_SLEEP, 0, 0, 0);
}
static void SE_CALL DefectiveEvent(void *object, SEEvent *event) {
    if (event->event_type == EV_MIDI)
        CallHost((Defective *)object, HC_SEND_MIDI, 1, event->int_value, event->time_stamp - 1u);
}

/* writes_outside_span_plugin.c - defect: its process function writes its output span and one
 * sample after it. */
#include "defective_plugin.h"

static const Pin *DefectivePins(int32_t *count) {
    static const Pin pins[] = {{DR_IN, DT_FSAMPLE, "In", 0}, {DR_OUT, DT_FSAMPLE, "Out", 1}};
    *count = 2;
    return pins;
}
static void SE_CALL DefectiveProcess(void *object, int32_t start, int32_t count) {
    Defective *m = (Defective *)object;
    memcpy(m->streams[1] + start, m->streams[0] + start, sizeof(float) * (size_t)(count + 1));
}
static void SE_CALL DefectiveEvent(void *object, SEEvent *event) {
    (void)object;
    (void)event;
}

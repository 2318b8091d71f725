/* unwritten_output_plugin.c - defect: its process function writes only the first half of the
 * output span it is asked for. */
#include "defective_plugin.h"

static const Pin *DefectivePins(int32_t *count) {
    static const Pin pins[] = {{DR_IN, DT_FSAMPLE, "In", 0}, {DR_OUT, DT_FSAMPLE, "Out", 1}};
    *count = 2;
    return pins;
}
static void SE_CALL DefectiveProcess(void *object, int32_t start, int32_t count) {
    Defective *m = (Defective *)object;
    memcpy(m->streams[1] + start, m->streams[0] + start, sizeof(float) * (size_t)(count / 2));
}
static void SE_CALL DefectiveEvent(void *object, SEEvent *event) {
    (void)object;
    (void)event;
}

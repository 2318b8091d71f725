/* mid_render_defect.h - the body of a test plug-in with one output stream pin, "Out", that
 * writes 0.5 until the sample clock passes 1000 (after its first blocks) and from then on calls
 * its defect at the start of every process call. The including file defines:
 *   static void Defect(void)   the defect */
#ifndef MID_RENDER_DEFECT_H
#define MID_RENDER_DEFECT_H

#include "defective_plugin.h"

static void Defect(void);

static const Pin *DefectivePins(int32_t *count) {
    static const Pin pins[] = {{DR_OUT, DT_FSAMPLE, "Out", 0}};
    *count = 1;
    return pins;
}
static void SE_CALL DefectiveProcess(void *object, int32_t start, int32_t count) {
    Defective *m = (Defective *)object;
    int32_t i;
    if (CallHost(m, HC_GET_SAMPLE_CLOCK, 0, 0, 0) > 1000) Defect();
    for (i = 0; i < count; ++i) m->streams[0][start + i] = 0.5f;
}
static void SE_CALL DefectiveEvent(void *object, SEEvent *event) {
    (void)object;
    (void)event;
}

#endif /* MID_RENDER_DEFECT_H */

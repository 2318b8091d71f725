/* bad_magic_plugin.c - defect: the record's magic word is one off. Otherwise a stream
 * pass-through that keeps the contract. The host refuses the record and never closes it, so
 * the object is static. */
#define DEFECTIVE_MAGIC (SE_MODULE_RECORD_MAGIC + 1u)
#define DEFECTIVE_NEVER_CLOSED
#include "defective_plugin.h"

static const Pin *DefectivePins(int32_t *count) {
    static const Pin pins[] = {{DR_IN, DT_FSAMPLE, "In", 0}, {DR_OUT, DT_FSAMPLE, "Out", 1}};
    *count = 2;
    return pins;
}
static void SE_CALL DefectiveProcess(void *object, int32_t start, int32_t count) {
    Defective *m = (Defective *)object;
    memcpy(m->streams[1] + start, m->streams[0] + start, sizeof(float) * (size_t)count);
}
static void SE_CALL DefectiveEvent(void *object, SEEvent *event) {
    (void)object;
    (void)event;
}

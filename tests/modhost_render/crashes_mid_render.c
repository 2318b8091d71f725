/* crashes_mid_render.c - a plug-in whose process function crashes once the sample clock passes
 * 1000 (after writing its first blocks), for the render's cleanup after a crash. It has one
 * output stream pin, "Out", and is written straight against se_abi.h. */
#include <stdlib.h>
#include <string.h>

#include "se/se_abi.h"

/* makeModule allocates one zeroed block that holds the host's record, the callback and the output
   pointer, and hands out the record's address. The host comes back through the function pointers
   stored there: Dispatch describes the pin and frees the block, and Process fills the output with
   0.5 until the clock passes 1000. The record is the first member, so its address is also the
   block's. */
typedef struct {
    SEModuleRecord record;
    SEHostCallback callback;
    float *out;
} Crasher;

static void SE_CALL Process(void *object, int32_t start, int32_t count) {
    Crasher *self = (Crasher *)object;
    int32_t i;
    /* The clock is read before any sample is written: a call that finds exactly 1000 still fills
       its span, one that finds 1001 writes none of it. */
    if (self->callback(&self->record, HC_GET_SAMPLE_CLOCK, 0, 0, NULL, 0.0f) > 1000) {
        /* Volatile keeps the compiler from dropping the store. */
        volatile int *nowhere = NULL;
        *nowhere = 1; /* the defect */
    }
    for (i = 0; i < count; ++i) self->out[start + i] = 0.5f;
}

static void SE_CALL Event(void *object, SEEvent *event) {
    (void)object;
    (void)event;
}

static int32_t SE_CALL Dispatch(SEModuleRecord *record, int32_t opcode, int32_t index, int32_t value,
                                void *pointer, float option) {
    Crasher *self = (Crasher *)record->object;
    (void)value;
    (void)option;
    if (opcode == MD_DESCRIBE_PIN) {
        SEPinProperties *p = (SEPinProperties *)pointer;
        if (index != 0) return 0;
        /* The host is given the address of the pointer, not a buffer; Process writes through
           whatever was stored there. */
        p->variable_address = &self->out;
        p->direction = DR_OUT;
        p->datatype = DT_FSAMPLE;
        p->name = "Out";
        return 1;
    }
    /* The record lies inside this block, so nothing may use it after MD_CLOSE. */
    if (opcode == MD_CLOSE) free(self);
    return 0;
}

SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, SEModuleProperties *p) {
    if (index != 0) return 0;
    p->name = p->id = "crashes_mid_render";
    p->about = "";
    p->sdk_version = 2240;
    return 1;
}

SE_EXPORT void *SE_CALL makeModule(int32_t index, int32_t type, SEHostCallback callback, int32_t host_handle) {
    Crasher *self;
    if (index != 0 || type != 1) return NULL;
    self = (Crasher *)calloc(1, sizeof *self);
    self->record.magic = SE_MODULE_RECORD_MAGIC;
    self->record.version = 1;
    self->record.host_handle = host_handle;
    self->record.object = self;
    self->record.dispatcher = Dispatch;
    self->record.process_function = Process;
    self->record.event_function = Event;
    self->callback = callback;
    return &self->record;
}

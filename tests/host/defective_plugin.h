/* defective_plugin.h - the body of a test plug-in that breaks one rule of the contract and
 * keeps all others. A plug-in file may define DEFECTIVE_MAGIC (the record's magic word)
 * before it includes this header, and defines after it:
 *   DefectivePins(count)   its pin descriptions
 *   DefectiveProcess       its process function (object: a Defective)
 *   DefectiveEvent         its event function
 * It gets the dispatcher and the two exported entry points. Plain C on se_abi.h alone. */
#ifndef DEFECTIVE_PLUGIN_H
#define DEFECTIVE_PLUGIN_H

#include <stdlib.h>
#include <string.h>

#include "se/se_abi.h"
#include "test_record.h"

typedef struct Pin {
    int32_t direction;
    int32_t datatype;
    const char *name;
    int32_t stream; /* the variable: streams[stream] for DT_FSAMPLE, or -1 for none */
} Pin;

typedef struct Defective {
    SEModuleRecord record;
    SEHostCallback callback;
    float *streams[2];
} Defective;

static int32_t CallHost(Defective *m, int32_t opcode, int32_t index, int32_t value,
                        uint32_t clock) {
    return m->callback ? m->callback(&m->record, opcode, index, value,
                                     (void *)(uintptr_t)clock, 0.0f)
                       : 0;
}

#ifndef DEFECTIVE_MAGIC
#define DEFECTIVE_MAGIC SE_MODULE_RECORD_MAGIC
#endif

static const Pin *DefectivePins(int32_t *count);
static void SE_CALL DefectiveProcess(void *object, int32_t start, int32_t count);
static void SE_CALL DefectiveEvent(void *object, SEEvent *event);

static int32_t SE_CALL DefectiveDispatch(SEModuleRecord *record, int32_t opcode, int32_t index,
                                         int32_t value, void *pointer, float option) {
    Defective *m = (Defective *)record->object;
    (void)value;
    (void)option;
    switch (opcode) {
    case MD_OPEN:
        CallHost(m, HC_GET_TOTAL_PIN_COUNT, 0, 0, 0);
        return 0;
    case MD_CLOSE:
#ifndef DEFECTIVE_NEVER_CLOSED
        free(m);
#endif
        return 1;
    case MD_DESCRIBE_PIN: {
        SEPinProperties *p = (SEPinProperties *)pointer;
        int32_t count;
        const Pin *pins = DefectivePins(&count);
        if (index < 0 || index >= count) return 0;
        p->direction = pins[index].direction;
        p->datatype = pins[index].datatype;
        p->name = pins[index].name;
        if (pins[index].stream >= 0) p->variable_address = &m->streams[pins[index].stream];
        return 1;
    }
    default:
        return 0;
    }
}

SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, SEModuleProperties *p) {
    if (index != 0) return 0;
    p->name = "Defective";
    p->id = "defective";
    p->about = "breaks one rule";
    p->sdk_version = 2240;
    return 1;
}

SE_EXPORT void *SE_CALL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                   int32_t host_handle) {
    Defective *m;
    if (index != 0 || type != OT_DSP_MODULE) return NULL;
#ifdef DEFECTIVE_NEVER_CLOSED
    {
        static Defective one;
        m = &one;
    }
#else
    m = (Defective *)calloc(1, sizeof *m);
    if (!m) return NULL;
#endif
    InitTestRecord(&m->record, DEFECTIVE_MAGIC, host_handle, m, &DefectiveDispatch,
                   &DefectiveProcess, &DefectiveEvent);
    m->callback = callback;
    return &m->record;
}

#endif /* DEFECTIVE_PLUGIN_H */

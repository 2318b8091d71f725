/*
 * se_abi.h - the records and codes that cross the boundary between the host and a plug-in.
 *
 * Every record here is a fixed format of 32-bit little-endian words with 32-bit addresses.
 * Nothing in this header depends on the compiler's idea of alignment for wider types: each
 * field is 32 bits wide (or two 16-bit halves of one word), so the -m32 and the mingw-w64
 * builds lay the records out alike. The static asserts at the end pin every size and offset.
 *
 * This header is plain C and may be included from C or C++.
 */
#ifndef SE_ABI_H
#define SE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention of every function that the host calls or that calls the host. */
#if defined(_WIN32)
#define SE_CALL __cdecl
#elif defined(__i386__)
#define SE_CALL __attribute__((cdecl))
#else
#define SE_CALL
#endif

/* Marks the two functions that a plug-in library exports. */
#if defined(_WIN32)
#define SE_EXPORT __declspec(dllexport)
#else
#define SE_EXPORT __attribute__((visibility("default")))
#endif

typedef struct SEModuleRecord SEModuleRecord;
typedef struct SEGuiRecord SEGuiRecord;
typedef struct SEEvent SEEvent;

/* ---- datatypes (SEPinProperties.datatype) ------------------------------------------------ */
enum {
    DT_ENUM = 0,    /* list pin: variable is a signed 16-bit list value */
    DT_MIDI = 2,    /* MIDI pin: no variable; messages travel as events and HC_SEND_MIDI */
    DT_BOOL = 4,    /* variable is an 8-bit value */
    DT_FSAMPLE = 5, /* stream pin: variable holds the address of the host's float buffer */
    DT_FLOAT = 6,   /* variable is a 32-bit float */
    DT_INT = 8      /* variable is a signed 32-bit integer */
};

/* ---- directions (SEPinProperties.direction) ---------------------------------------------- */
enum { DR_IN = 0, DR_OUT = 1 };

/* ---- pin flags (SEPinProperties.flags) --------------------------------------------------- */
#define IO_REPEATABLE 0x8u           /* last description: further pins repeat its datatype */
#define IO_PRIVATE 0x100u            /* hidden from the user */
#define IO_UI_COMMUNICATION 0x400u   /* belongs to the GUI link; no DSP pin unless IO_UI_AND_DSP */
#define IO_UI_AND_DSP 0x8000u        /* a GUI-link pin that the DSP side uses too */
#define IO_PATCH_STORE 0x10000u      /* value kept in the patch */

/* Which descriptions get a DSP pin, and how the last one repeats: se/se_pin_rule.h. */

/* ---- stream status, ordered: modules compare them by number ------------------------------ */
enum {
    ST_STATIC = 0,   /* holds a constant value */
    ST_ONCE = 1,     /* changed once, at this sample clock */
    ST_STREAMING = 2 /* changes from sample to sample */
};

/* ---- event types (SEEvent.event_type) ---------------------------------------------------- */
enum {
    EV_PIN_STATUS = 0,   /* int_value: new status; ptr_value: pin index */
    EV_MIDI = 2,         /* int_value: message word; short_value: extra value */
    EV_RUN_FUNCTION = 21 /* ptr_value: SERunFunction to run on the receiving module */
};

/* ---- object types for makeModule --------------------------------------------------------- */
enum {
    OT_DSP_MODULE = 1, /* answered with an SEModuleRecord */
    OT_GUI_OBJECT = 2  /* answered with an SEGuiRecord */
};

/* ---- module dispatcher opcodes (SEModuleRecord.dispatcher) -------------------------------- */
enum {
    MD_OPEN = 0,                 /* create pins, select the first process function; answers 0 */
    MD_CLOSE = 1,                /* close and free the object; answers 1 */
    MD_SET_SAMPLE_RATE = 2,      /* rate in option */
    MD_SET_BLOCK_SIZE = 3,       /* size in value */
    MD_DESCRIBE_PIN = 6,         /* index: description index; pointer: SEPinProperties; 1 or 0 */
    MD_NOTIFY = 8,               /* Notify(), then NotifyWithIndex(index) when index > 0 */
    MD_CUSTOM = 12,              /* CustomCall(value, index, pointer) */
    MD_PROCESS_FUNCTION_INFO = 13 /* answers the address of the SEProcessFunctionInfo block */
};

/* ---- host callback opcodes (SEHostCallback) ---------------------------------------------- */
enum {
    HC_SET_PIN_STATUS = 0,            /* index: pin; value: status; pointer: sample clock */
    HC_GET_SAMPLE_CLOCK = 3,          /* answers the current sample clock */
    HC_SEND_MIDI = 4,                 /* index: pin; value: message; pointer: sample clock */
    HC_GET_PIN_BUFFER = 7,            /* index: pin; answers the buffer address */
    HC_GET_BUFFER_START_CLOCK = 8,    /* index: pin; answers the clock of buffer element 0 */
    HC_SLEEP = 10,                    /* the host may stop calling the process function */
    HC_GET_TOTAL_PIN_COUNT = 14,      /* answers the number of pins the host keeps */
    HC_PROCESS_FUNCTION_CHANGED = 22  /* the record's process_function word changed */
};

/* ---- GUI dispatcher opcodes (SEGuiRecord.dispatcher) ------------------------------------- */
enum {
    GD_OPEN = 0,
    GD_CLOSE = 1,
    GD_INDEX_POINTER = 2,
    GD_PAIR_A = 3,
    GD_PAIR_B = 4,
    GD_PAIR_C = 5,
    GD_VALUE_INDEX_POINTER = 6,
    GD_INDEX_OBJECT = 7,
    GD_POINTER_A = 8,
    GD_POINTER_B = 9,
    GD_QUERY = 10,
    GD_INDEX_A = 11,
    GD_INDEX_B = 12
};

#define SE_MODULE_RECORD_MAGIC 0x5345507Bu /* bytes 7B 50 45 53 */
#define SE_GUI_RECORD_MAGIC 0x5345504Du    /* bytes 4D 50 45 53 */

/* ---- function types ---------------------------------------------------------------------- */

/* The host's services. record: the calling object's SEModuleRecord. A sample clock travels
 * in pointer as a count, not as an address. option is always 0.0 from the plug-ins. */
typedef int32_t(SE_CALL *SEHostCallback)(SEModuleRecord *record, int32_t opcode, int32_t index,
                                         int32_t value, void *pointer, float option);

/* SEModuleRecord.dispatcher: the host drives a DSP module through it. */
typedef int32_t(SE_CALL *SEDispatcherFunction)(SEModuleRecord *record, int32_t opcode,
                                               int32_t index, int32_t value, void *pointer,
                                               float option);

/* SEModuleRecord.process_function: produce count samples from offset start of the buffers.
 * object is the record's object word. */
typedef void(SE_CALL *SEProcessFunction)(void *object, int32_t start, int32_t count);

/* SEModuleRecord.event_function: deliver one event; object is the record's object word. */
typedef void(SE_CALL *SEEventFunction)(void *object, SEEvent *event);

/* SEGuiRecord.dispatcher: same arguments as the module dispatcher. */
typedef int32_t(SE_CALL *SEGuiDispatcherFunction)(SEGuiRecord *record, int32_t opcode,
                                                  int32_t index, int32_t value, void *pointer,
                                                  float option);

/* ---- records ----------------------------------------------------------------------------- */

/* Module description, filled by getModuleProperties. Owned by the host; the plug-in writes
 * only name, id, about and sdk_version and leaves every other byte as the host set it. */
typedef struct SEModuleProperties {
    const char *name;    /* zero-terminated module name; static text of the library */
    const char *id;      /* zero-terminated identifier of the module kind; static text */
    const char *about;   /* zero-terminated about text, lines split by '\n'; static text */
    int32_t reserved12;  /* the host's; never written by the plug-in */
    int32_t reserved16;  /* the host's; never written by the plug-in */
    int32_t sdk_version; /* frame version of the library */
} SEModuleProperties;

/* Per-object record of a DSP module, embedded in the object; its address stands for the
 * object towards the host from makeModule until MD_CLOSE. */
struct SEModuleRecord {
    uint32_t magic;                      /* SE_MODULE_RECORD_MAGIC; never changed */
    int32_t version;                     /* 1; never changed */
    int32_t host_handle;                 /* makeModule's host_handle; the host's, never read */
    void *object;                        /* the module object; first argument of the functions */
    int32_t reserved16;                  /* 0 */
    SEDispatcherFunction dispatcher;     /* opcode entry; never changed */
    SEProcessFunction process_function;  /* current process function; rewritten on change */
    SEEventFunction event_function;      /* event entry; never changed */
    int32_t reserved32[4];               /* 0 */
};

/* Pin description, filled by DescribePin. Owned by the caller, who clears it first. */
typedef struct SEPinProperties {
    void *variable_address;     /* module member the host keeps current, or null */
    int32_t direction;          /* DR_IN or DR_OUT */
    int32_t datatype;           /* a DT_ code */
    const char *name;           /* zero-terminated pin name; static text */
    const char *default_value;  /* zero-terminated default as decimal text, or null */
    const char *datatype_extra; /* DT_ENUM: zero-terminated list of choices; else null */
    uint32_t flags;             /* IO_ flags */
    int32_t reserved28;         /* 0 */
} SEPinProperties;

/* An event, in the host's memory; read during delivery only. The host may keep more words
 * after the ones below; the frame reads nothing beyond them. */
struct SEEvent {
    uint32_t time_stamp;  /* sample clock at which it takes effect */
    int32_t event_type;   /* an EV_ code */
    int32_t int_value;    /* EV_PIN_STATUS: status; EV_MIDI: message word */
    uint16_t short_value; /* EV_MIDI: extra value handed to MidiReceived */
    uint16_t reserved14;  /* not read */
    void *ptr_value;      /* EV_PIN_STATUS: pin index as an integer; EV_RUN_FUNCTION: function */
};

/* Reply to MD_PROCESS_FUNCTION_INFO: one block per library, rewritten on every call. */
typedef struct SEProcessFunctionInfo {
    int32_t kind;         /* 1 */
    int32_t handle_size;  /* byte size of the process-function handle */
    void *handle_address; /* address of the answering object's handle */
    int32_t reserved12;   /* 0 */
} SEProcessFunctionInfo;

/* Per-object record of a GUI object. Note the order: dispatcher comes before host_handle. */
struct SEGuiRecord {
    uint32_t magic;                     /* SE_GUI_RECORD_MAGIC; never changed */
    int32_t version;                    /* 1; never changed */
    SEGuiDispatcherFunction dispatcher; /* opcode entry; never changed */
    int32_t host_handle;                /* makeModule's host_handle; the host's, never read */
    void *object;                       /* the GUI object */
    int32_t reserved20[5];              /* 0 */
};

/* The two exported functions, for hosts that look them up by name. */
typedef int32_t(SE_CALL *SEGetModulePropertiesFunction)(int32_t index,
                                                        SEModuleProperties *properties);
typedef void *(SE_CALL *SEMakeModuleFunction)(int32_t index, int32_t type,
                                              SEHostCallback host_callback, int32_t host_handle);

/* ---- layout checks ----------------------------------------------------------------------- */
#ifdef __cplusplus
#define SE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

SE_STATIC_ASSERT(sizeof(void *) == 4, "the host's records have 32-bit addresses: build for i686");
SE_STATIC_ASSERT(sizeof(SEHostCallback) == 4, "function addresses are 32 bits");

SE_STATIC_ASSERT(sizeof(SEModuleProperties) == 24, "SEModuleProperties size");
SE_STATIC_ASSERT(offsetof(SEModuleProperties, name) == 0, "SEModuleProperties.name");
SE_STATIC_ASSERT(offsetof(SEModuleProperties, id) == 4, "SEModuleProperties.id");
SE_STATIC_ASSERT(offsetof(SEModuleProperties, about) == 8, "SEModuleProperties.about");
SE_STATIC_ASSERT(offsetof(SEModuleProperties, reserved12) == 12, "SEModuleProperties+12");
SE_STATIC_ASSERT(offsetof(SEModuleProperties, reserved16) == 16, "SEModuleProperties+16");
SE_STATIC_ASSERT(offsetof(SEModuleProperties, sdk_version) == 20, "SEModuleProperties.sdk_version");

SE_STATIC_ASSERT(sizeof(SEModuleRecord) == 48, "SEModuleRecord size");
SE_STATIC_ASSERT(offsetof(SEModuleRecord, magic) == 0, "SEModuleRecord.magic");
SE_STATIC_ASSERT(offsetof(SEModuleRecord, version) == 4, "SEModuleRecord.version");
SE_STATIC_ASSERT(offsetof(SEModuleRecord, host_handle) == 8, "SEModuleRecord.host_handle");
SE_STATIC_ASSERT(offsetof(SEModuleRecord, object) == 12, "SEModuleRecord.object");
SE_STATIC_ASSERT(offsetof(SEModuleRecord, reserved16) == 16, "SEModuleRecord+16");
SE_STATIC_ASSERT(offsetof(SEModuleRecord, dispatcher) == 20, "SEModuleRecord.dispatcher");
SE_STATIC_ASSERT(offsetof(SEModuleRecord, process_function) == 24, "SEModuleRecord.process_function");
SE_STATIC_ASSERT(offsetof(SEModuleRecord, event_function) == 28, "SEModuleRecord.event_function");
SE_STATIC_ASSERT(offsetof(SEModuleRecord, reserved32) == 32, "SEModuleRecord+32");

SE_STATIC_ASSERT(sizeof(SEPinProperties) == 32, "SEPinProperties size");
SE_STATIC_ASSERT(offsetof(SEPinProperties, variable_address) == 0, "SEPinProperties.variable_address");
SE_STATIC_ASSERT(offsetof(SEPinProperties, direction) == 4, "SEPinProperties.direction");
SE_STATIC_ASSERT(offsetof(SEPinProperties, datatype) == 8, "SEPinProperties.datatype");
SE_STATIC_ASSERT(offsetof(SEPinProperties, name) == 12, "SEPinProperties.name");
SE_STATIC_ASSERT(offsetof(SEPinProperties, default_value) == 16, "SEPinProperties.default_value");
SE_STATIC_ASSERT(offsetof(SEPinProperties, datatype_extra) == 20, "SEPinProperties.datatype_extra");
SE_STATIC_ASSERT(offsetof(SEPinProperties, flags) == 24, "SEPinProperties.flags");
SE_STATIC_ASSERT(offsetof(SEPinProperties, reserved28) == 28, "SEPinProperties+28");

SE_STATIC_ASSERT(sizeof(SEEvent) == 20, "SEEvent size");
SE_STATIC_ASSERT(offsetof(SEEvent, time_stamp) == 0, "SEEvent.time_stamp");
SE_STATIC_ASSERT(offsetof(SEEvent, event_type) == 4, "SEEvent.event_type");
SE_STATIC_ASSERT(offsetof(SEEvent, int_value) == 8, "SEEvent.int_value");
SE_STATIC_ASSERT(offsetof(SEEvent, short_value) == 12, "SEEvent.short_value");
SE_STATIC_ASSERT(offsetof(SEEvent, reserved14) == 14, "SEEvent+14");
SE_STATIC_ASSERT(offsetof(SEEvent, ptr_value) == 16, "SEEvent.ptr_value");

SE_STATIC_ASSERT(sizeof(SEProcessFunctionInfo) == 16, "SEProcessFunctionInfo size");
SE_STATIC_ASSERT(offsetof(SEProcessFunctionInfo, kind) == 0, "SEProcessFunctionInfo.kind");
SE_STATIC_ASSERT(offsetof(SEProcessFunctionInfo, handle_size) == 4, "SEProcessFunctionInfo.handle_size");
SE_STATIC_ASSERT(offsetof(SEProcessFunctionInfo, handle_address) == 8, "SEProcessFunctionInfo.handle_address");
SE_STATIC_ASSERT(offsetof(SEProcessFunctionInfo, reserved12) == 12, "SEProcessFunctionInfo+12");

SE_STATIC_ASSERT(sizeof(SEGuiRecord) == 40, "SEGuiRecord size");
SE_STATIC_ASSERT(offsetof(SEGuiRecord, magic) == 0, "SEGuiRecord.magic");
SE_STATIC_ASSERT(offsetof(SEGuiRecord, version) == 4, "SEGuiRecord.version");
SE_STATIC_ASSERT(offsetof(SEGuiRecord, dispatcher) == 8, "SEGuiRecord.dispatcher");
SE_STATIC_ASSERT(offsetof(SEGuiRecord, host_handle) == 12, "SEGuiRecord.host_handle");
SE_STATIC_ASSERT(offsetof(SEGuiRecord, object) == 16, "SEGuiRecord.object");
SE_STATIC_ASSERT(offsetof(SEGuiRecord, reserved20) == 20, "SEGuiRecord+20");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SE_ABI_H */

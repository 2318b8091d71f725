/*
 * se_abi.h - the records and codes that cross the boundary between the host and a plug-in.
 *
 * Every record here is a fixed format of 32-bit little-endian words with 32-bit addresses.
 * Nothing in this header depends on the compiler's idea of alignment for wider types: each
 * field is 32 bits wide (or two 16-bit halves of one word), so the -m32 and the mingw-w64
 * builds lay the records out alike. The static asserts at the end pin every size and offset.
 *
 * This header is plain C and may be included from C or C++.
 *
 * Times named below, in the life of one DSP object (the order itself: SEModule_base.h):
 *   creation      inside makeModule
 *   before Open   from makeModule's answer until MD_OPEN
 *   after Open    from MD_OPEN until MD_CLOSE
 *   in a process call / in an event   while the host's call of process_function /
 *                 event_function runs; "between calls" is after Open but in neither
 * Calls into one object never overlap, and nothing here is called from another thread while
 * one runs.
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

/* ---- MIDI message words -------------------------------------------------------------------
 * One MIDI message is one 32-bit word, in EV_MIDI's int_value and in HC_SEND_MIDI's value:
 *   bits 0-7 the status byte (type in bits 4-7, channel 0-15 in bits 0-3; 0xF0-0xFF: a system
 *   message), bits 8-15 the first data byte, bits 16-23 the second (0 where the type has none),
 *   bits 24-31 zero from the host. Helpers and the type codes: se/se_signals.h. */

/* ---- event types (SEEvent.event_type) ----------------------------------------------------
 * Events come after Open only, between process calls, each when the host's sample clock equals
 * its time_stamp. */
enum {
    EV_PIN_STATUS = 0,   /* int_value: new status of an input pin; ptr_value: its pin index */
    EV_MIDI = 2,         /* int_value: message word; short_value: extra value */
    EV_RUN_FUNCTION = 21 /* ptr_value: function to run on the receiving module, at once */
};

/* ---- object types for makeModule --------------------------------------------------------- */
enum {
    OT_DSP_MODULE = 1, /* answered with an SEModuleRecord */
    OT_GUI_OBJECT = 2  /* answered with an SEGuiRecord */
};

/* ---- module dispatcher opcodes (SEModuleRecord.dispatcher) --------------------------------
 * Never during a process call or an event. Any other opcode answers 0 and does nothing. */
enum {
    MD_OPEN = 0,          /* once, after the descriptions and settings: the object asks the
                           * pin count and buffers, creates its pins and selects its first
                           * process function; answers 0 */
    MD_CLOSE = 1,         /* last, before or after Open: the object closes and frees itself,
                           * record included; answers 1. The record's address is invalid
                           * from the moment the call begins to return. */
    MD_SET_SAMPLE_RATE = 2, /* any time before or after Open: samples per second in option */
    MD_SET_BLOCK_SIZE = 3,  /* any time before or after Open: the longest process call, in
                             * value */
    MD_DESCRIBE_PIN = 6,    /* any time: index: description index; pointer: the host's
                             * cleared SEPinProperties, valid for the call; answers 1 when it
                             * filled it, 0 past the last description */
    MD_NOTIFY = 8,          /* any time: Notify(), then NotifyWithIndex(index) when index > 0 */
    MD_CUSTOM = 12,         /* any time: CustomCall(value, index, pointer); pointer as the host
                             * gives it, valid for the call */
    MD_PROCESS_FUNCTION_INFO = 13 /* any time: answers the address of the library's one
                                   * SEProcessFunctionInfo block, valid until this opcode is
                                   * sent to any object of the library again */
};

/* ---- host callback opcodes (SEHostCallback) ----------------------------------------------
 * Never during creation (makeModule) and never during or after MD_CLOSE; only these eight.
 * A sample clock travels in pointer as a count. */
enum {
    HC_SET_PIN_STATUS = 0,         /* after Open, in a process call or an event: index: an
                                    * output pin; value: its ST_ status; pointer: the clock it
                                    * holds from, not before the current one */
    HC_GET_SAMPLE_CLOCK = 3,       /* any time the callback may come: answers the current
                                    * sample clock (in a process call: of its first sample) */
    HC_SEND_MIDI = 4,              /* after Open, in a process call or an event: index: the
                                    * pin; value: the message; pointer: its clock, not before
                                    * the current one */
    HC_GET_PIN_BUFFER = 7,         /* inside MD_OPEN: index: a stream pin; answers its buffer's
                                    * address, valid until MD_CLOSE */
    HC_GET_BUFFER_START_CLOCK = 8, /* after Open: index: a stream pin; answers the clock of
                                    * element 0 of its buffer, valid for the current call */
    HC_SLEEP = 10,                 /* in a process call: the host may call no process function
                                    * until the next event */
    HC_GET_TOTAL_PIN_COUNT = 14,   /* inside MD_OPEN, first: answers the pins the host keeps */
    HC_PROCESS_FUNCTION_CHANGED = 22 /* inside MD_OPEN or an event, after the record's
                                      * process_function word holds the new function; the
                                      * host calls that one from the next process call on */
};

/* ---- GUI dispatcher opcodes (SEGuiRecord.dispatcher) -------------------------------------
 * Any order the host chooses, from makeModule's answer until GD_CLOSE (last; answers 1 and
 * frees the object, record included). pointer is the host's and valid for the call only. */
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

/* The host's services (HC_ opcodes, with their times). record: the calling object's own
 * SEModuleRecord. A sample clock travels in pointer as a count, not as an address. option is
 * always 0.0 from the plug-ins. May be null: the object then calls nothing. */
typedef int32_t(SE_CALL *SEHostCallback)(SEModuleRecord *record, int32_t opcode, int32_t index,
                                         int32_t value, void *pointer, float option);

/* SEModuleRecord.dispatcher: the host drives a DSP module through it (MD_ opcodes). */
typedef int32_t(SE_CALL *SEDispatcherFunction)(SEModuleRecord *record, int32_t opcode,
                                               int32_t index, int32_t value, void *pointer,
                                               float option);

/* SEModuleRecord.process_function: after Open, between events: produce count samples from
 * offset start of the buffers, writing every output sample of [start, start + count) and no
 * other. object is the record's object word. The buffer addresses stay valid until MD_CLOSE;
 * their contents only for this call. */
typedef void(SE_CALL *SEProcessFunction)(void *object, int32_t start, int32_t count);

/* SEModuleRecord.event_function: after Open, between process calls: deliver one event; object
 * is the record's object word. The event is the host's, valid only during the call. */
typedef void(SE_CALL *SEEventFunction)(void *object, SEEvent *event);

/* SEGuiRecord.dispatcher: same arguments as the module dispatcher. */
typedef int32_t(SE_CALL *SEGuiDispatcherFunction)(SEGuiRecord *record, int32_t opcode,
                                                  int32_t index, int32_t value, void *pointer,
                                                  float option);

/* ---- records ----------------------------------------------------------------------------- */

/* Module description, filled by getModuleProperties at any time after loading. Owned by the
 * host; the plug-in writes only name, id, about and sdk_version and leaves every other byte as
 * the host set it. The texts stay valid while the library is loaded. */
typedef struct SEModuleProperties {
    const char *name;    /* zero-terminated module name; static text of the library */
    const char *id;      /* zero-terminated identifier of the module kind; static text */
    const char *about;   /* zero-terminated about text, lines split by '\n'; static text */
    int32_t host_word12; /* the host's; never written by the plug-in */
    int32_t host_word16; /* the host's; never written by the plug-in */
    int32_t sdk_version; /* frame version of the library */
} SEModuleProperties;

/* Per-object record of a DSP module, embedded in the object; its address stands for the
 * object towards the host from makeModule's answer until MD_CLOSE, and is invalid after. */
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

/* Pin description, filled by DescribePin. Owned by the caller, who clears it first. The texts
 * stay valid while the library is loaded; variable_address until the object's MD_CLOSE. */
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
    uint16_t host_half14; /* the host's; never read */
    void *ptr_value;      /* EV_PIN_STATUS: pin index as an integer; EV_RUN_FUNCTION: function */
};

/* Reply to MD_PROCESS_FUNCTION_INFO: one block per library, rewritten on every call, so valid
 * until the next such call to any object of the library. It stays that way on purpose: the
 * host reads one answer before it asks any object of the same library again, so there is one
 * outstanding answer per library, never one per object (and no lock: calls into a library's
 * objects that ask for it must not overlap). */
typedef struct SEProcessFunctionInfo {
    int32_t kind;         /* 1 */
    int32_t handle_size;  /* byte size of the process-function handle */
    void *handle_address; /* address of the answering object's handle; valid until its MD_CLOSE */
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

/* The two exported functions, for hosts that look them up by name. getModuleProperties may
 * come at any time after loading; makeModule calls nothing of the host, and its answer is
 * valid until the object's close opcode. */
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
SE_STATIC_ASSERT(offsetof(SEModuleProperties, host_word12) == 12, "SEModuleProperties+12");
SE_STATIC_ASSERT(offsetof(SEModuleProperties, host_word16) == 16, "SEModuleProperties+16");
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
SE_STATIC_ASSERT(offsetof(SEEvent, host_half14) == 14, "SEEvent+14");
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

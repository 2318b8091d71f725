/* test_record.h - the module record of the host's test objects, filled as makeModule leaves it.
 * Plain C on se_abi.h alone. */
#ifndef TEST_RECORD_H
#define TEST_RECORD_H

#include <string.h>

#include "se/se_abi.h"

static inline void InitTestRecord(SEModuleRecord *record, uint32_t magic, int32_t host_handle,
                                  void *object, SEDispatcherFunction dispatcher,
                                  SEProcessFunction process, SEEventFunction event) {
    memset(record, 0, sizeof *record);
    record->magic = magic;
    record->version = 1;
    record->host_handle = host_handle;
    record->object = object;
    record->dispatcher = dispatcher;
    record->process_function = process;
    record->event_function = event;
}

#endif /* TEST_RECORD_H */

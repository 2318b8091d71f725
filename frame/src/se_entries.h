// se_entries.h - the plain functions that a record's dispatcher word holds (frame-internal).
#ifndef SE_ENTRIES_H
#define SE_ENTRIES_H

#include "se/se_abi.h"

namespace se {

// Recovers the object from the record's object word and calls its dispatch operation F with
// the five other arguments unchanged. Nothing is thrown across the boundary: an exception
// answers 0.
template <class Record, class Object,
          int32_t (Object::*F)(int32_t, int32_t, int32_t, void*, float)>
int32_t SE_CALL DispatcherEntry(Record* record, int32_t opcode, int32_t index, int32_t value,
                                void* pointer, float option) {
    try {
        return (static_cast<Object*>(record->object)->*F)(opcode, index, value, pointer, option);
    } catch (...) {
        return 0;
    }
}

}  // namespace se

#endif  // SE_ENTRIES_H

// se_entries.h - what the record's dispatcher entries share (frame-internal).
#ifndef SE_ENTRIES_H
#define SE_ENTRIES_H

#include "se/se_abi.h"

namespace se {

// Calls the dispatch operation F of the object that a record's object word names, with the
// five other arguments unchanged. (The libraries are built without exceptions: nothing can be
// thrown across the boundary.)
template <class Object, int32_t (Object::*F)(int32_t, int32_t, int32_t, void*, float)>
inline int32_t DispatchTo(void* object, int32_t opcode, int32_t index, int32_t value,
                          void* pointer, float option) {
    return (static_cast<Object*>(object)->*F)(opcode, index, value, pointer, option);
}

}  // namespace se

#endif  // SE_ENTRIES_H

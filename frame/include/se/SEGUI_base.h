// SEGUI_base.h - base class of a plug-in's GUI object (object type 2 of makeModule).
//
// The host drives a GUI object through its SEGuiRecord; the dispatcher turns each GD_ opcode
// into one of the virtual hooks below. Every hook does nothing by default, and the one query
// answers false, so a derived class that overrides nothing answers every opcode harmlessly.
#ifndef SE_SEGUI_BASE_H
#define SE_SEGUI_BASE_H

#include <stdint.h>

#include "se/se_abi.h"
#include "se/se_memory.h"

class SEGUI_base;

// The dispatcher's index and value, handed to the pair hooks by value.
struct SEGuiPair {
    int32_t index;
    int32_t value;
};
static_assert(sizeof(SEGuiPair) == 8, "SEGuiPair is two 32-bit words");

// Built by the dispatcher for one GD_INDEX_OBJECT call; valid until the hook returns.
struct SEGuiIndexObject {
    int32_t index;       // the dispatcher's index
    SEGUI_base* object;  // the GUI object
};
static_assert(sizeof(SEGuiIndexObject) == 8, "SEGuiIndexObject is two 32-bit words");

class SEGUI_base {
public:
    SEGUI_base(SEHostCallback host_callback, int32_t host_handle);

    SEGUI_base(const SEGUI_base&) = delete;
    SEGUI_base& operator=(const SEGUI_base&) = delete;
    SE_ALLOCATED_HERE  // new answers null when there is no memory

    // ---- virtual operations, in the order of the virtual table ----
    virtual ~SEGUI_base();
    virtual int32_t GuiDispatch(int32_t opcode, int32_t index, int32_t value, void* pointer,
                                float option);
    virtual void GuiOpen(bool flag);                                     // GD_OPEN
    virtual void GuiClose();                                             // GD_CLOSE
    virtual void OnIndexPointer(int32_t index, void* pointer);           // GD_INDEX_POINTER
    virtual void OnPairA(void* pointer, float option, SEGuiPair pair);   // GD_PAIR_A
    virtual void OnPairB(void* pointer, float option, SEGuiPair pair);   // GD_PAIR_B
    virtual void OnPairC(void* pointer, float option, SEGuiPair pair);   // GD_PAIR_C
    virtual void OnPointerA(void* pointer);                              // GD_POINTER_A
    virtual void OnPointerB(void* pointer);                              // GD_POINTER_B
    virtual bool OnQuery();                                              // GD_QUERY
    virtual void OnIndexA(int32_t index);                                // GD_INDEX_A
    virtual void OnIndexB(int32_t index);                                // GD_INDEX_B
    virtual void OnValueIndexPointer(int32_t value, int32_t index, void* pointer);  // GD 6
    virtual void OnIndexObject(SEGuiIndexObject* io);                    // GD_INDEX_OBJECT

    SEGuiRecord* Record() { return &m_record; }

protected:
    SEHostCallback m_host_callback;  // stored, never called by the frame
    SEGuiRecord m_record;            // the record the host holds
};

#endif  // SE_SEGUI_BASE_H

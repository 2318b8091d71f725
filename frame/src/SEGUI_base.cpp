// SEGUI_base: the GUI record and its dispatcher.
#include "se/SEGUI_base.h"

#include <string.h>

#include "se_entries.h"

namespace {

// The host drives a GUI object through the record embedded in it. The constructor stores this
// entry point and the object's address there, and each call brings the record back, so the entry
// can find the object and pass the arguments to GuiDispatch, which picks one hook by opcode. A
// null record answers 0.
extern "C" int32_t SE_CALL GuiDispatcherEntry(SEGuiRecord* record, int32_t opcode, int32_t index,
                                              int32_t value, void* pointer, float option) {
    if (!record) return 0;
    return se::DispatchTo<SEGUI_base, &SEGUI_base::GuiDispatch>(record->object, opcode, index,
                                                                value, pointer, option);
}

}  // namespace

SEGUI_base::SEGUI_base(SEHostCallback host_callback, int32_t host_handle)
    : m_host_callback(host_callback) {
    memset(&m_record, 0, sizeof m_record);
    m_record.magic = SE_GUI_RECORD_MAGIC;
    m_record.version = 1;
    m_record.dispatcher = &GuiDispatcherEntry;
    m_record.host_handle = host_handle;
    // The entry point takes this back as a SEGUI_base, so it must be the base's address, which can
    // differ from a derived object's.
    m_record.object = this;
}

SEGUI_base::~SEGUI_base() {}

int32_t SEGUI_base::GuiDispatch(int32_t opcode, int32_t index, int32_t value, void* pointer,
                                float option) {
    const SEGuiPair pair = {index, value};
    switch (opcode) {
    case GD_OPEN:
        // Only index 1 gives true; 0 or 2 gives false.
        GuiOpen(index == 1);
        return 0;
    case GD_CLOSE:
        GuiClose();
        // The record lies inside the object and dies with it, so GuiClose runs first and no member
        // may be touched afterwards.
        delete this;
        return 1;
    case GD_INDEX_POINTER:
        OnIndexPointer(index, pointer);
        return 0;
    case GD_PAIR_A:
        OnPairA(pointer, option, pair);
        return 0;
    case GD_PAIR_B:
        OnPairB(pointer, option, pair);
        return 0;
    case GD_PAIR_C:
        OnPairC(pointer, option, pair);
        return 0;
    case GD_VALUE_INDEX_POINTER:
        // Value goes before index here, the reverse of the pair's order.
        OnValueIndexPointer(value, index, pointer);
        return 0;
    case GD_INDEX_OBJECT: {
        // Lives on this stack frame: a hook must not keep its address, and what it writes there is
        // dropped.
        SEGuiIndexObject io = {index, this};
        OnIndexObject(&io);
        return 0;
    }
    case GD_POINTER_A:
        OnPointerA(pointer);
        return 0;
    case GD_POINTER_B:
        OnPointerB(pointer);
        return 0;
    case GD_QUERY:
        return OnQuery() ? 1 : 0;
    case GD_INDEX_A:
        OnIndexA(index);
        return 0;
    case GD_INDEX_B:
        OnIndexB(index);
        return 0;
    default:
        return 0;
    }
}

void SEGUI_base::GuiOpen(bool) {}
void SEGUI_base::GuiClose() {}
void SEGUI_base::OnIndexPointer(int32_t, void*) {}
void SEGUI_base::OnPairA(void*, float, SEGuiPair) {}
void SEGUI_base::OnPairB(void*, float, SEGuiPair) {}
void SEGUI_base::OnPairC(void*, float, SEGuiPair) {}
void SEGUI_base::OnPointerA(void*) {}
void SEGUI_base::OnPointerB(void*) {}
// Answers 0 through GD_QUERY, the same as an unknown opcode.
bool SEGUI_base::OnQuery() { return false; }
void SEGUI_base::OnIndexA(int32_t) {}
void SEGUI_base::OnIndexB(int32_t) {}
void SEGUI_base::OnValueIndexPointer(int32_t, int32_t, void*) {}
void SEGUI_base::OnIndexObject(SEGuiIndexObject*) {}

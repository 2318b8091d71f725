// gui.cpp - a GUI object in the host's hands: its record checked, its dispatcher called, and
// every host call it makes (it should make none) listed as a breach.

#include <cstdio>

#include "live_instances.h"
#include "sehost/gui.h"

namespace sehost {

namespace {
// Handles and pointers travel through the plug-in interface as 32-bit words. A library here is
// 32-bit x86, so an address fits its word whole.
uint32_t WordOf(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

// Registered before makeModule runs, because the handle is given out during that call and
// GuiHostCallback has to turn it back into this object.
GuiInstance::GuiInstance() { LiveGuis::Add(this); }

// An object whose record was refused or already closed has a null m_record and is not closed
// again. The entry in LiveGuis goes last, after Close has run.
GuiInstance::~GuiInstance() {
    if (m_record) Close();
    LiveGuis::Remove(this);
}

std::unique_ptr<GuiInstance> GuiInstance::Create(const Library& library, int32_t module_index,
                                                 std::string* message) {
    std::unique_ptr<GuiInstance> self(new GuiInstance());
    const int32_t handle = int32_t(WordOf(self.get()));
    void* made = library.MakeModule(module_index, OT_GUI_OBJECT, &GuiHostCallback, handle);
    // Cleared as soon as makeModule returns, whatever it answered. Until then OnHostCall marks
    // each call as one made before makeModule answered.
    self->m_creating = false;
    const std::string call = "makeModule(" + std::to_string(module_index) + ", 2, ...)";
    if (!made) {
        if (message) *message = call + " answered null";
        return nullptr;
    }
    const SEGuiRecord& r = *static_cast<SEGuiRecord*>(made);
    // The tests run in order and only the first failure is named, so a record with a wrong magic
    // is not judged by its version too. An empty text means the record passed.
    char why[96] = "";
    if (r.magic != SE_GUI_RECORD_MAGIC)
        snprintf(why, sizeof why, "magic 0x%08X, not 0x%08X", unsigned(r.magic),
                 unsigned(SE_GUI_RECORD_MAGIC));
    else if (r.version != 1)
        snprintf(why, sizeof why, "version %d, not 1", int(r.version));
    else if (r.host_handle != handle)
        snprintf(why, sizeof why, "host_handle 0x%08X, not the 0x%08X makeModule was given",
                 unsigned(r.host_handle), unsigned(handle));
    else if (!r.dispatcher)
        snprintf(why, sizeof why, "a null dispatcher word");
    if (*why) {
        if (message)
            *message = "plug-in breach: the record " + call + " answered has " + why + "; refused";
        // m_record is still null here, so the destructor skips Close and the dispatcher of a
        // refused record is never called.
        return nullptr;
    }
    self->m_record = static_cast<SEGuiRecord*>(made);
    return self;
}

// Answers 0 without calling anything once the object is closed or if it has no dispatcher.
int32_t GuiInstance::Dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer,
                              float option) {
    if (!m_record || !m_record->dispatcher) return 0;
    SEGuiRecord* record = m_record;
    // Cleared before the dispatcher runs, so a host call made during GD_CLOSE is already listed as
    // "after GD_CLOSE". The call itself goes through the local copy.
    if (opcode == GD_CLOSE) m_record = nullptr;  // the record goes with the object
    return record->dispatcher(record, opcode, index, value, pointer, option);
}

// No opcode is served: each call is kept, listed as a breach and answered with 0. Clock is 0 in
// both entries, as no clock is kept here.
int32_t GuiInstance::OnHostCall(int32_t opcode, int32_t index, int32_t value, void* pointer,
                                float option) {
    const uint32_t word = WordOf(pointer);
    m_calls.push_back({opcode, index, value, word, option, 0});
    char detail[96];
    snprintf(detail, sizeof detail, "opcode %d%s", int(opcode),
             m_creating ? " before makeModule answered" : !m_record ? " after GD_CLOSE" : "");
    m_breaches.push_back({0, rule::kGuiCalledHost, detail});
    return 0;
}

// The caller's record is the SEGuiRecord it is: its host_handle lies at offset 12.
int32_t SE_CALL GuiHostCallback(SEModuleRecord* record, int32_t opcode, int32_t index,
                                int32_t value, void* pointer, float option) {
    const SEGuiRecord* gui = reinterpret_cast<const SEGuiRecord*>(record);
    GuiInstance* self = gui ? FromHostHandle<GuiInstance>(gui->host_handle, opcode) : nullptr;
    return self ? self->OnHostCall(opcode, index, value, pointer, option) : 0;
}

}  // namespace sehost

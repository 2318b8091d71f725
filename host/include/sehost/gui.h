// sehost/gui.h - one GUI object (makeModule object type 2) in the host's hands.
#ifndef SEHOST_GUI_H
#define SEHOST_GUI_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "se/se_abi.h"
#include "sehost/calls.h"
#include "sehost/library.h"

namespace sehost {

// The host drives a GUI object through its dispatcher alone. The object keeps the callback it
// is given and never calls it: every call is recorded, and listed as a breach.
class GuiInstance {
public:
    // makeModule(index, 2, callback, host_handle), the record checked (magic, version,
    // host_handle, dispatcher). Answers null, with an explanation, when makeModule answers
    // null or a record the host refuses.
    static std::unique_ptr<GuiInstance> Create(const Library& library, int32_t module_index = 0,
                                               std::string* message = nullptr);
    ~GuiInstance();  // GD_CLOSE unless already closed

    GuiInstance(const GuiInstance&) = delete;
    GuiInstance& operator=(const GuiInstance&) = delete;

    SEGuiRecord* Record() const { return m_record; }
    // The record's dispatcher, called as given (GD_CLOSE also ends the host's use of the record).
    int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0,
                     void* pointer = nullptr, float option = 0.0f);
    void Close() { Dispatch(GD_CLOSE); }

    const std::vector<HostCall>& Calls() const { return m_calls; }
    const std::vector<Breach>& Breaches() const { return m_breaches; }

    // Answers (0) and records a call from this GUI object.
    int32_t OnHostCall(int32_t opcode, int32_t index, int32_t value, void* pointer, float option);

private:
    GuiInstance();
    SEGuiRecord* m_record = nullptr;
    bool m_creating = true;
    std::vector<HostCall> m_calls;
    std::vector<Breach> m_breaches;
};

// The callback GuiInstance hands to makeModule: the caller's record is taken for the
// SEGuiRecord it is, and its host_handle checked against the GUI objects alive.
int32_t SE_CALL GuiHostCallback(SEModuleRecord* record, int32_t opcode, int32_t index,
                                int32_t value, void* pointer, float option);

}  // namespace sehost

#endif  // SEHOST_GUI_H

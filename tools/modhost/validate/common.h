// validate/common.h - what the check groups of modhost validate share: texts for failure
// messages, objects driven through their records by hand, the pin enumeration, the process's
// memory, and the renders of the processing checks.
#ifndef MODHOST_VALIDATE_COMMON_H
#define MODHOST_VALIDATE_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "validate/checks.h"
#include "validate/stimulus.h"

namespace modhost {

// ---- texts ----------------------------------------------------------------------------------

// A word as 0x%08X.
std::string Hex(uint32_t v);
std::string Word(const void* p);

// A text for a failure message: quoted, with unprintable bytes escaped, cut at 80 bytes.
std::string Shown(const char* text);

// Where a text breaks the printable rule, or "" when it keeps it. Bytes 0x80 and above are
// left to the encoding; line feeds are allowed where `lines` says so.
std::string Unprintable(const char* text, bool lines);

// Breaches found, as one line each; "" without any.
std::string BreachText(const std::vector<sehost::Breach>& breaches);

// ---- objects driven by hand -----------------------------------------------------------------

// Host callbacks of the objects that the checks drive without sehost::Instance: each call is
// counted in g_raw_calls and answered 0 (no pins, clock 0).
extern int g_raw_calls;
int32_t SE_CALL CountingCallback(SEModuleRecord*, int32_t, int32_t, int32_t, void*, float);

// An object made with makeModule(0, 1) and driven through its record by hand.
struct RawObject {
    SEModuleRecord* record = nullptr;
    RawObject(const sehost::Library& lib, int32_t handle, bool null_callback = false) {
        record = static_cast<SEModuleRecord*>(
            lib.MakeModule(0, OT_DSP_MODULE, null_callback ? nullptr : &CountingCallback, handle));
    }
    ~RawObject() { Close(); }
    int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr,
                     float option = 0.0f) {
        return record->dispatcher(record, opcode, index, value, pointer, option);
    }
    void Close() {
        if (record && record->dispatcher) Dispatch(MD_CLOSE);
        record = nullptr;
    }
};

// A record the checks can drive by hand (objects.record judges its words).
void RequireUsableRecord(const SEModuleRecord* r, const char* what);

// The host's own bound on an enumeration.
extern const int32_t kDescriptionBound;

// MD_DESCRIBE_PIN 0, 1, ... into host-cleared records, until one answers 0 or the bound.
struct Enumeration {
    std::vector<SEPinProperties> records;
    bool ended = false;
};
Enumeration Enumerate(RawObject& object, const CheckContext& ctx);

// Whether the last description gets a pin and repeats (IO_REPEATABLE): the host may then add
// pins of its kind.
bool LastPinRepeats(const std::vector<sehost::PinDescription>& pins);

// ---- the process ----------------------------------------------------------------------------

// The process's private memory (sehost::PrivateMemory, the measure of library.reload too).
size_t ProcessMemory();

// ---- renders --------------------------------------------------------------------------------

// Render lengths grow with the level.
uint32_t RenderLength(const CheckContext& ctx);

// One render, announced as a step.
Rendering Rendered(CheckContext& ctx, const Stimulus& s, const RenderSetup& setup);

// Odd block sizes, and one block size of the usual ones at random.
extern const int32_t kOddBlocks[6];
int32_t RandomBlock(CheckContext& ctx);

// Renders each stimulus on its own object, the objects' runs interleaved block by block.
std::vector<Rendering> Interleaved(CheckContext& ctx, const std::vector<Stimulus>& stimuli,
                                   const RenderSetup& setup);

}  // namespace modhost

#endif  // MODHOST_VALIDATE_COMMON_H

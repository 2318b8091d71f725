// validate/checks/dispatcher.cpp - the checks of the dispatcher: unknown opcodes and the process function block.
#include "validate/common.h"

#include <limits.h>
#include <string.h>

#include <algorithm>

namespace modhost {

// Sends opcodes outside kKnown and expects each to have no effect: answer 0, no call back to the
// host and no write through the pointer.
void CheckUnknownOpcodes(CheckContext& ctx) {
    static const int32_t kKnown[] = {MD_OPEN, MD_CLOSE, MD_SET_SAMPLE_RATE, MD_SET_BLOCK_SIZE,
                                     MD_DESCRIBE_PIN, MD_NOTIFY, MD_CUSTOM, MD_PROCESS_FUNCTION_INFO};
    // These 16 fixed values fill gaps between known opcodes and add the extremes of the type. The
    // loop below tops them up to 40 with 24 random ones, which may repeat.
    std::vector<int32_t> opcodes = {4, 5, 7, 9, 10, 11, 14, 15, 16, 20, 22, 100, -1, -2, INT_MAX, INT_MIN};
    while (opcodes.size() < 40) {
        // Half the draws on average stay within 0 to 255, close to the real opcodes; the rest span
        // all 32 bits, where a small number would hardly ever turn up.
        const int32_t op = ctx.Random(0, 1) ? int32_t(ctx.Random(0, 255)) : int32_t(ctx.rng());
        if (std::find(std::begin(kKnown), std::end(kKnown), op) == std::end(kKnown)) opcodes.push_back(op);
    }
    RawObject object(ctx.library, 0x600D);
    RequireUsableRecord(object.record, "dispatcher");
    for (int32_t op : opcodes) {
        unsigned char scratch[64];
        // A non-zero fill makes a plug-in that clears the buffer show up as well.
        memset(scratch, 0x5A, sizeof scratch);
        const int32_t index = int32_t(ctx.Random(0, 64)), value = int32_t(ctx.rng());
        // Reset just before the call, so that the count belongs to this opcode alone and not to
        // the object's creation or an earlier opcode.
        g_raw_calls = 0;
        ctx.Step("opcode " + std::to_string(op) + " (index " + std::to_string(index) + ", value " +
                 std::to_string(value) + ", a 64-byte scratch pointer)");
        const int32_t answer = object.Dispatch(op, index, value, scratch, 1.5f);
        Expect(answer == 0, "unknown opcode " + std::to_string(op) + " answers 0", std::to_string(answer));
        Expect(g_raw_calls == 0, "unknown opcode " + std::to_string(op) + " calls nothing back",
               std::to_string(g_raw_calls) + " host calls");
        for (size_t i = 0; i < sizeof scratch; ++i)
            Expect(scratch[i] == 0x5A, "unknown opcode " + std::to_string(op) + " writes nothing through pointer",
                   "byte " + std::to_string(i) + " changed");
    }
}

// Two objects are alive at once, so that a block or handle shared between them can be told from
// one kept per object.
void CheckProcessInfo(CheckContext& ctx) {
    RawObject a(ctx.library, 1), b(ctx.library, 2);
    RequireUsableRecord(a.record, "first object");
    RequireUsableRecord(b.record, "second object");
    const void* first_handle = nullptr;
    for (RawObject* o : {&a, &b}) {
        const std::string who = o == &a ? "first object" : "second object";
        ctx.Step("MD_PROCESS_FUNCTION_INFO of the " + who);
        const int32_t answer = o->Dispatch(MD_PROCESS_FUNCTION_INFO);
        Expect(answer != 0, who + ": MD_PROCESS_FUNCTION_INFO answers the block's address", "0");
        // The answer is a 32-bit address in a signed integer. Going through uint32_t first keeps
        // an address such as 0x80001000, which arrives negative, from being sign-extended where
        // pointers are wider.
        const auto* info = reinterpret_cast<const SEProcessFunctionInfo*>(uintptr_t(uint32_t(answer)));
        Expect(info->kind == 1, who + ": kind 1", std::to_string(info->kind));
        // Sizes 4, 8, 12 and so on up to 64 pass, while 6 fails. The lower limit and the null test
        // below come before the memcpy, which reads the handle's first 4 bytes.
        Expect(info->handle_size >= 4 && info->handle_size <= 64 && info->handle_size % 4 == 0,
               who + ": a handle size of 4 to 64 bytes in 32-bit words", std::to_string(info->handle_size));
        Expect(info->handle_address != nullptr, who + ": a handle address", "null");
        Expect(info->reserved12 == 0, who + ": the reserved word 0", Hex(uint32_t(info->reserved12)));
        uint32_t entry = 0;
        memcpy(&entry, info->handle_address, 4);
        const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(o->record->process_function));
        Expect(entry == word, who + ": a handle whose first word is the record's process_function " + Hex(word),
               Hex(entry));
        // The first pass stores its handle address and the second compares against it. Both
        // objects still exist then, so equal addresses mean one shared handle, not memory used
        // again.
        if (o == &a) first_handle = info->handle_address;
        else
            Expect(info->handle_address != first_handle,
                   "the second object's answer names its own handle", "the first object's handle");
    }
}

}  // namespace modhost

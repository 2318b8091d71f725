// validate/common.cpp - the helpers that the check groups share.
#include "validate/common.h"

#include <stdio.h>
#include <string.h>

#include "core/core.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace modhost {

// Shared helpers that word failure messages, drive plug-in objects by hand and run renders for the
// checks. A failed condition leaves through Expect, which throws a CheckFailure holding the
// expected and the found text, so code after an Expect may rely on its condition. Hand-driven
// objects report host calls through the global g_raw_calls, which nothing here resets. The render
// helpers announce a step and then use the library held by the CheckContext.
void CheckContext::Step(const std::string& text) const { modhost::Step(text); }

void Expect(bool ok, const std::string& expected, const std::string& got) {
    if (!ok) throw CheckFailure{expected, got};
}

// Mixing in the name gives each check its own sequence under one seed, whichever checks ran before
// it. std::hash differs between standard libraries, so a seed need not repeat the same numbers
// across builds.
std::mt19937 CheckGenerator(uint32_t seed, const std::string& name) {
    std::seed_seq seq{seed, uint32_t(std::hash<std::string>()(name) & 0xFFFFFFFFu),
                      uint32_t(name.size())};
    return std::mt19937(seq);
}

std::string Hex(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%08X", unsigned(v));
    return buf;
}

// Keeps the low 32 bits only; on a 64-bit build the upper half of the address is lost.
std::string Word(const void* p) { return Hex(uint32_t(reinterpret_cast<uintptr_t>(p))); }

std::string Shown(const char* text) {
    if (!text) return "null";
    std::string s(text);
    const bool cut = s.size() > 80;
    if (cut) s.resize(80);
    return QuoteName(s.empty() ? std::string() : s) + (cut ? "..." : "");
}

std::string Unprintable(const char* text, bool lines) {
    // Reads bytes as unsigned, since a signed char of 0x80 or above would be negative and fail the
    // 0x20 test. Only the first breach is reported: "ab\tc" gives "byte 0x09 at offset 2". The
    // text must not be null.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 0x20 && *p != 0x7F) continue;
        if (lines && *p == '\n') continue;
        char buf[64];
        snprintf(buf, sizeof buf, "byte 0x%02X at offset %d", *p,
                 int(reinterpret_cast<const char*>(p) - text));
        return buf;
    }
    return "";
}

std::string BreachText(const std::vector<sehost::Breach>& breaches) {
    std::string text = sehost::FormatBreaches(breaches);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

int g_raw_calls = 0;
int32_t SE_CALL CountingCallback(SEModuleRecord*, int32_t, int32_t, int32_t, void*, float) {
    ++g_raw_calls;
    return 0;
}

// Run this before RawObject::Dispatch, which calls through the record without testing either
// pointer.
void RequireUsableRecord(const SEModuleRecord* r, const char* what) {
    Expect(r != nullptr && r->dispatcher != nullptr,
           std::string(what) + ": makeModule(0, 1, ...) answers a record with a dispatcher",
           r ? "a null dispatcher" : "null");
}

const int32_t kDescriptionBound = sehost::InstanceOptions{}.max_descriptions;

Enumeration Enumerate(RawObject& object, const CheckContext& ctx) {
    Enumeration e;
    ctx.Step("MD_DESCRIBE_PIN 0, 1, ... (at most " + std::to_string(kDescriptionBound) + ")");
    // If every index up to the bound answers nonzero, ended stays false, which tells a cut-off
    // enumeration from a finished one. The record of the call that answers 0 is dropped.
    for (int32_t d = 0; d < kDescriptionBound; ++d) {
        SEPinProperties p;
        memset(&p, 0, sizeof p);
        if (object.Dispatch(MD_DESCRIBE_PIN, d, 0, &p) == 0) {
            e.ended = true;
            break;
        }
        e.records.push_back(p);
    }
    return e;
}

#ifndef _WIN32
// AddressSanitizer's count of the bytes allocated and not yet freed, where its runtime is in the
// process (modhost built with it, or preloaded for a sanitized plug-in); null elsewhere.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
#endif

size_t ProcessMemory() {
#ifndef _WIN32
    // Under the sanitizer the heap lies in its own mappings, which keep freed blocks in
    // quarantine for a while and grow by whole regions: they say nothing of what is kept.
    if (&__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
#endif
    return size_t(sehost::PrivateMemory());
}

bool LastPinRepeats(const std::vector<sehost::PinDescription>& pins) {
    bool repeats = false;
    // Each description not marked repeated overwrites the result, so the last such one decides; no
    // pins gives false.
    for (const sehost::PinDescription& d : pins)
        if (!d.repeated) repeats = sehost::GetsPin(d.flags) && (d.flags & IO_REPEATABLE);
    return repeats;
}

uint32_t RenderLength(const CheckContext& ctx) { return uint32_t(8192 * ctx.level); }

Rendering Rendered(CheckContext& ctx, const Stimulus& s, const RenderSetup& setup) {
    ctx.Step("render, " + SetupText(setup));
    return RenderAll(ctx.library, s, setup);
}

const int32_t kOddBlocks[6] = {3, 7, 17, 129, 333, 1001};

int32_t RandomBlock(CheckContext& ctx) {
    static const int32_t kBlocks[] = {1, 3, 17, 64, 256, 1000, 1024, 4096};
    return kBlocks[ctx.Random(0, 7)];
}

std::vector<Rendering> Interleaved(CheckContext& ctx, const std::vector<Stimulus>& stimuli,
                                   const RenderSetup& setup) {
    std::vector<std::unique_ptr<Render>> renders;
    // All objects are started before any advances, so they exist side by side.
    for (const Stimulus& s : stimuli) {
        std::string error;
        renders.push_back(Render::Start(ctx.library, s, setup, &error));
        Expect(renders.back() != nullptr, "an object to render with", error);
    }
    ctx.Step("interleaved renders of " + std::to_string(stimuli.size()) + " objects, " + SetupText(setup));
    for (bool more = true; more;) {
        more = false;
        // Finished renders are still advanced until the longest is done.
        for (auto& r : renders) {
            r->Advance(uint32_t(setup.block_size));
            more = more || !r->Done();
        }
    }
    std::vector<Rendering> out;
    for (auto& r : renders) out.push_back(r->Finish());
    return out;
}

}  // namespace modhost

// core/callers.cpp - the calls that led to a point, read from the stack (see callers.h).
#include "core/callers.h"

#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace modhost {

namespace {

constexpr uintptr_t kMostScanned = 64 * 1024;  // bytes of stack a walk reads at most
constexpr size_t kMostExact = 32;               // frames it follows through frame pointers

uint32_t Word(uintptr_t at) {
    uint32_t v;
    memcpy(&v, reinterpret_cast<const void*>(at), 4);
    return v;
}

// Whether the `n` bytes before `after` (n <= 7) end in one of the forms of a call: E8 rel32
// (checked against `find`: it must lead into code), or FF /2 with each of its operand forms.
bool EndsInCall(const unsigned char* after, size_t n, FindCode find, const void* context) {
    const unsigned char* p = after;
    auto at = [&](size_t back) { return back <= n ? int(p[-int(back)]) : -1; };
    if (at(5) == 0xE8) {
        int32_t relative;
        memcpy(&relative, p - 4, 4);
        CodeSpan target;
        if (find(context, uintptr_t(p) + uint32_t(relative), &target)) return true;
    }
    const int rm1 = at(1) & 7, rm2 = at(2) & 7;
    if (at(2) == 0xFF && (at(1) & 0xF8) == 0xD0) return true;                          // call reg
    if (at(2) == 0xFF && (at(1) & 0xF8) == 0x10 && rm1 != 4 && rm1 != 5) return true;  // call [reg]
    if (at(3) == 0xFF && at(2) == 0x14 && rm1 != 5) return true;                       // call [sib]
    if (at(3) == 0xFF && (at(2) & 0xF8) == 0x50 && rm2 != 4) return true;              // call [reg+d8]
    if (at(4) == 0xFF && at(3) == 0x54) return true;                                   // call [sib+d8]
    if (at(6) == 0xFF && at(5) == 0x15) return true;                                   // call [d32]
    if (at(6) == 0xFF && (at(5) & 0xF8) == 0x90 && (at(5) & 7) != 4) return true;      // call [reg+d32]
    if (at(7) == 0xFF && (at(6) == 0x94 || (at(6) == 0x14 && (at(5) & 7) == 5))) return true;  // [sib+d32]
    return false;
}

bool IsStop(uintptr_t image, const uintptr_t* stop, size_t stops) {
    for (size_t i = 0; i < stops; ++i)
        if (image && stop[i] == image) return true;
    return false;
}

// The exact frames: the return address at a function's entry, then the frame-pointer chain for
// as long as each link points further up the stack at a return address.
struct Chain {
    struct Link {
        uintptr_t slot, address, image;
    } links[kMostExact];
    size_t count = 0;
    bool stopped = false;  // it ended in an image of `stop`
};

void FollowFramePointers(const StackPoint& point, FindCode find, const void* context, const uintptr_t* stop,
                         size_t stops, Chain* chain) {
    CodeSpan span;
    auto add = [&](uintptr_t slot) {
        const uintptr_t address = Word(slot);
        if (!IsReturnAddress(address, find, context, &span)) return false;
        chain->links[chain->count++] = {slot, address, span.image};
        chain->stopped = IsStop(span.image, stop, stops);
        return !chain->stopped;
    };
    if (point.pc == 0 && point.sp + 4 <= point.top && !add(point.sp)) return;
    uintptr_t lowest = point.sp + (point.pc == 0 ? 4 : 0);
    for (uintptr_t frame = point.fp; chain->count < kMostExact;) {
        if (frame < lowest || (frame & 3) || frame + 8 > point.top || frame - point.sp > kMostScanned) return;
        if (!add(frame + 4)) return;
        lowest = frame + 8;
        frame = Word(frame);
    }
}

}  // namespace

bool IsReturnAddress(uintptr_t address, FindCode find, const void* context, CodeSpan* span) {
    if (!find(context, address, span) || address < span->begin + 2) return false;
    const uintptr_t before = address - span->begin;
    return EndsInCall(reinterpret_cast<const unsigned char*>(address), before < 7 ? size_t(before) : 7, find,
                      context);
}

size_t ReadCallers(const StackPoint& point, FindCode find, const void* context, const uintptr_t* stop,
                   size_t stops, StackFrame* frames, size_t most) {
    size_t n = 0;
    if (most == 0) return 0;
    if (point.pc) {
        CodeSpan span;
        frames[n++] = {point.pc, find(context, point.pc, &span) ? span.image : 0, 0, false};
    }
    Chain chain;  // (on the stack: nothing here may allocate, not even a thread's own storage)
    FollowFramePointers(point, find, context, stop, stops, &chain);
    const uintptr_t last_exact = chain.count ? chain.links[chain.count - 1].slot : 0;
    uintptr_t end = point.top - point.sp > kMostScanned ? point.sp + kMostScanned : point.top;
    if (chain.stopped) end = last_exact + 4;
    size_t next = 0;
    CodeSpan span;
    for (uintptr_t slot = point.sp & ~uintptr_t(3); slot + 4 <= end && n < most; slot += 4) {
        if (next < chain.count && chain.links[next].slot == slot) {
            const Chain::Link& l = chain.links[next++];
            frames[n++] = {l.address, l.image, l.slot, false};
            continue;
        }
        const uintptr_t address = Word(slot);
        if (n && frames[n - 1].address == address) continue;  // a copy (a realigned frame keeps one)
        if (!IsReturnAddress(address, find, context, &span)) continue;
        const bool stops_here = IsStop(span.image, stop, stops);
        if (stops_here && slot < last_exact) continue;  // left over below the chain's own end
        frames[n++] = {address, span.image, slot, true};
        if (stops_here) break;
    }
    return n;
}

#ifdef _WIN32

bool ImageCode(uintptr_t base, CodeSpan* span) {
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + uint32_t(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    span->begin = span->end = 0;
    span->image = base;
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (!(section->Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
        const uintptr_t from = base + section->VirtualAddress, to = from + section->Misc.VirtualSize;
        if (!span->begin || from < span->begin) span->begin = from;
        if (to > span->end) span->end = to;
    }
    return span->begin != 0;
}

bool FindCodeByQuery(const void*, uintptr_t address, CodeSpan* span) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) != sizeof region) return false;
    const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (region.State != MEM_COMMIT || region.Type != MEM_IMAGE || !(region.Protect & executable)) return false;
    span->begin = uintptr_t(region.BaseAddress);
    span->end = span->begin + region.RegionSize;
    span->image = uintptr_t(region.AllocationBase);
    return true;
}

uintptr_t StackTop() {
    uintptr_t base;  // the thread's NT_TIB::StackBase, at fs:[4]
    asm volatile("movl %%fs:4, %0" : "=r"(base));
    return base;
}

#endif

}  // namespace modhost

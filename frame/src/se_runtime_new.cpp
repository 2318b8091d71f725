// new and delete in every form, for the module's own code and the standard containers it
// uses: all of it over se::Allocate and se::Release, so that a library carries none of the C++
// runtime's allocator (which throws) and what it takes, it gives back to the same heap.
//
//  - The nothrow forms answer null when there is no memory.
//  - The plain forms cannot: a container uses what they answer without looking, and nothing
//    can be thrown in a library built without exceptions. When there is no memory they stop
//    the process with a report naming the module and the size (se::Stop), rather than hand a
//    null pointer on to be written through.
// The aligned forms (C++17, for types with alignas above 8) keep the address se::Allocate
// answered in the word just below the aligned block.
#include <new>

#include <stdint.h>

#include "se/se_memory.h"
#include "se/se_stop.h"

namespace {

// "<n> bytes for a plain new or a growing container": the report of a failed request.
struct RequestText {
    explicit RequestText(size_t size) {
        static const char kSuffix[] = " bytes for a plain new or a growing container";
        char* d = text + sizeof text - sizeof kSuffix;
        for (size_t i = 0; i < sizeof kSuffix; ++i) d[i] = kSuffix[i];
        do {
            *--d = char('0' + size % 10);
            size /= 10;
        } while (size && d > text);
        start = d;
    }
    char text[64];
    const char* start;
};

[[noreturn]] void OutOfMemory(size_t size) {
    const RequestText text(size);
    ::se::Stop("out of memory", text.start);
}

void* AllocateOrStop(size_t size) {
    void* p = ::se::Allocate(size);
    if (!p) OutOfMemory(size);
    return p;
}

void* AllocateAligned(size_t size, std::align_val_t align) {
    const size_t alignment = size_t(align) < sizeof(void*) ? sizeof(void*) : size_t(align);
    if (size > SIZE_MAX - alignment - sizeof(void*)) return nullptr;
    void* raw = ::se::Allocate(size + alignment + sizeof(void*));
    if (!raw) return nullptr;
    const uintptr_t start = uintptr_t(raw) + sizeof(void*);
    void** block = reinterpret_cast<void**>((start + alignment - 1) & ~uintptr_t(alignment - 1));
    block[-1] = raw;
    return block;
}

void ReleaseAligned(void* p) {
    if (p) ::se::Release(static_cast<void**>(p)[-1]);
}

void* AllocateAlignedOrStop(size_t size, std::align_val_t align) {
    void* p = AllocateAligned(size, align);
    if (!p) OutOfMemory(size);
    return p;
}

}  // namespace

void* operator new(size_t size) { return AllocateOrStop(size); }
void* operator new[](size_t size) { return AllocateOrStop(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return se::Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return se::Allocate(size); }
void operator delete(void* p) noexcept { se::Release(p); }
void operator delete[](void* p) noexcept { se::Release(p); }
void operator delete(void* p, size_t) noexcept { se::Release(p); }
void operator delete[](void* p, size_t) noexcept { se::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { se::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { se::Release(p); }

void* operator new(size_t size, std::align_val_t align) {
    return AllocateAlignedOrStop(size, align);
}
void* operator new[](size_t size, std::align_val_t align) {
    return AllocateAlignedOrStop(size, align);
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, align);
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, align);
}
void operator delete(void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    ReleaseAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    ReleaseAligned(p);
}

// The tag that selects the nothrow forms (the C++ runtime would define it otherwise).
const std::nothrow_t std::nothrow{};

// fuzz_host.h - what the boundary fuzzers share: the byte reader that turns a fuzz input into a
// host's decisions, host buffers that end at a guard page, the floating-point mode check, the
// failure report, and the object's record driven through its function words.
//
// The fuzzers load the plug-in libraries as shipped (built instrumented) with sehost's loader and
// drive each object through sehost (its checks, its record of every host call) and its raw
// calls, as a host of one of three levels, fixed per program by FUZZ_LEVEL:
//   0 legit     keeps the host's side of the contract
//   1 careless  the mistakes a host makes by accident: odd pin counts, events before Open, a
//               second Open, out-of-range list values and statuses, late events, odd block sizes
//   2 hostile   abuse as well: pin indices that do not exist, null pointers, unknown opcodes
// Each level does everything the levels below it do.
#ifndef FUZZ_FUZZ_HOST_H
#define FUZZ_FUZZ_HOST_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "se/se_abi.h"
#include "sehost/host.h"

#ifndef FUZZ_LEVEL
#error "FUZZ_LEVEL (0 legit, 1 careless, 2 hostile) is set by fuzz/CMakeLists.txt"
#endif

namespace fuzz {

enum { LEGIT = 0, CARELESS = 1, HOSTILE = 2 };
constexpr int kLevel = FUZZ_LEVEL;

// Reads the fuzz input front to back; past its end every read answers 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_pos < m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t(Byte()) << (8 * i);
        return w;
    }
    int16_t Short() { return int16_t(Byte() | (Byte() << 8)); }
    // A sample value: mostly from a table of telling values, else four raw bytes.
    float Sample() {
        static const uint32_t kBits[] = {
            0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x3F000000u, 0xBF000000u,
            0x3E800000u, 0x40000000u, 0x41200000u, 0x3DCCCCCDu, 0x00000001u, 0x80400000u,
            0x00800000u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u,
            0x7F800001u, 0x3F7FFFFFu, 0x3EAAAAABu, 0x42C80000u, 0xC2C80000u, 0x1E3CE508u};
        const uint8_t k = Byte();
        uint32_t bits = k < 4 * sizeof kBits / sizeof kBits[0] ? kBits[k % (sizeof kBits / 4)]
                                                               : Word();
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A host buffer of `samples` floats whose last element ends where a PROT_NONE page begins, with
// another such page before it: a read or write past either end faults at once (the kernel's
// vector loads are not seen by AddressSanitizer).
class GuardedBuffer {
public:
    explicit GuardedBuffer(uint32_t samples) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t bytes = samples * sizeof(float);
        m_data_pages = (bytes + page - 1) / page * page;
        m_size = m_data_pages + 2 * page;
        m_map = static_cast<char*>(
            mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (m_map == MAP_FAILED) Fail("mmap");
        mprotect(m_map, page, PROT_NONE);
        mprotect(m_map + page + m_data_pages, page, PROT_NONE);
        m_samples = reinterpret_cast<float*>(m_map + page + m_data_pages - bytes);
    }
    ~GuardedBuffer() { munmap(m_map, m_size); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    float* Samples() const { return m_samples; }

private:
    char* m_map = nullptr;
    size_t m_size = 0;
    size_t m_data_pages = 0;
    float* m_samples = nullptr;
};

// The floating-point mode a plug-in must leave as it found it: MXCSR and the x87 control word.
struct FpMode {
    uint32_t mxcsr;
    uint16_t x87;
    static FpMode Now() {
        FpMode m;
        __asm__ volatile("stmxcsr %0" : "=m"(m.mxcsr));
        __asm__ volatile("fnstcw %0" : "=m"(m.x87));
        m.mxcsr &= ~0x3Fu;  // the sticky exception flags may change; the mode may not
        return m;
    }
};

// Runs one call into the plug-in and checks that it left the floating-point mode alone.
template <class F>
inline void Call(F&& f) {
    const FpMode before = FpMode::Now();
    f();
    const FpMode after = FpMode::Now();
    FUZZ_CHECK(after.mxcsr == before.mxcsr, long(before.mxcsr), long(after.mxcsr));
    FUZZ_CHECK(after.x87 == before.x87, long(before.x87), long(after.x87));
}

// The plug-in library, loaded once per fuzzer with sehost's loader: `path`, or the one that
// FUZZ_PLUGIN names (the fuzzers' own test gives them a faulty one).
inline const sehost::Library& Library(const char* path) {
    static std::unique_ptr<sehost::Library> library = [path]() mutable {
        if (const char* other = getenv("FUZZ_PLUGIN")) path = other;
        std::string message;
        auto lib = sehost::Library::Open(path, nullptr, &message);
        if (!lib) Fail(("cannot load the plug-in: " + message).c_str());
        return lib;
    }();
    return *library;
}

inline void* Pointer(uint32_t word) { return reinterpret_cast<void*>(uintptr_t(word)); }

inline SEEvent Event(uint32_t clock, int32_t type, int32_t value, void* ptr, uint16_t extra = 0) {
    SEEvent e;
    memset(&e, 0, sizeof e);
    e.time_stamp = clock;
    e.event_type = type;
    e.int_value = value;
    e.short_value = extra;
    e.ptr_value = ptr;
    return e;
}

// What a careless host may answer HC_GET_TOTAL_PIN_COUNT with, for a module of `described`
// pins; a legit host counts exactly the described pins. kNoCallback: no callback at all.
constexpr int32_t kNoCallback = INT32_MIN;
inline int32_t PinCount(uint8_t choice, int32_t described) {
    if (kLevel == LEGIT) return described;
    const int32_t counts[] = {described,     described,  described, 0,         -1,
                              described - 1, described - 2, described + 1, 0x04000000,
                              kNoCallback,   described - 3, INT32_MAX};
    return counts[choice % (sizeof counts / sizeof counts[0])];
}

// The stand-in host for one fuzz run, over sehost: it keeps `count` pins (its own view, and the
// variables it writes at Open), or, for a count beyond anything it should allocate for, keeps the
// described pins and answers the object's count question with `count` all the same. Nothing is
// poisoned or captured: the fuzzers call the process function themselves, over their own
// guarded buffers, and check what it wrote.
inline std::unique_ptr<sehost::Instance> MakeInstance(const sehost::Library& library,
                                                      int32_t count, int32_t described,
                                                      int32_t block_size) {
    sehost::InstanceOptions o;
    o.block_size = block_size;
    o.poison_outputs = false;
    o.capture_output = false;
    o.null_callback = count == kNoCallback;
    const bool answered = count != kNoCallback && count > described + 8;
    if (!o.null_callback && !answered) o.pin_count = count;
    std::string message;
    std::unique_ptr<sehost::Instance> inst;
    Call([&] { inst = sehost::Instance::Create(library, o, &message); });
    if (!inst) Fail(("the host cannot make the object: " + message).c_str());
    if (answered)
        inst->Raw().Intercept([count](const sehost::HostCall& c) -> std::optional<int32_t> {
            if (c.opcode == HC_GET_TOTAL_PIN_COUNT) return count;
            return std::nullopt;
        });
    return inst;
}

// The pins the host writes variables for at Open: those it keeps.
inline int32_t BoundPins(const sehost::Instance& inst, int32_t described) {
    const int32_t n = inst.PinCount();
    return n < 0 ? 0 : n > described ? described : n;
}

// Every breach of the contract the stand-in host found fails the run.
inline void CheckNoBreach(const std::vector<sehost::Breach>& breaches) {
    if (!breaches.empty()) Fail(("the host found breaches:\n" + sehost::FormatBreaches(breaches)).c_str());
}

// The hostile calls that need no knowledge of the module: null records and pointers, unknown
// opcodes and event types, at the object's clock `now`. None may crash or reach the module.
inline void HostileCall(SEModuleRecord* r, Reader& in, uint32_t now) {
    const uint8_t what = in.Byte();
    const int32_t a = int32_t(in.Word());
    switch (what % 8) {
    case 0: Call([&] { r->dispatcher(r, MD_DESCRIBE_PIN, a, 0, nullptr, 0.0f); }); break;
    case 1: Call([&] { r->dispatcher(nullptr, MD_OPEN, a, a, nullptr, 0.0f); }); break;
    case 2: Call([&] { r->event_function(r->object, nullptr); }); break;
    case 3: Call([&] { r->event_function(nullptr, nullptr); }); break;
    case 4: {  // a run-function event without a function
        SEEvent e = Event(now, EV_RUN_FUNCTION, a, nullptr);
        Call([&] { r->event_function(r->object, &e); });
        break;
    }
    case 5: {  // opcodes that do nothing, with null pointers
        static const int32_t ops[] = {4, 5, 7, 9, 10, 11, 14, -1, 1000, MD_NOTIFY, MD_CUSTOM};
        const int32_t op = ops[uint32_t(a) % (sizeof ops / sizeof ops[0])];
        int32_t answer = 0;
        Call([&] { answer = r->dispatcher(r, op, a, a, nullptr, 0.0f); });
        FUZZ_CHECK(answer == 0, op, answer);
        break;
    }
    case 6: {  // event types the frame does not know
        SEEvent e = Event(now, a == EV_PIN_STATUS || a == EV_MIDI || a == EV_RUN_FUNCTION ? 1 : a,
                          a, nullptr);
        Call([&] { r->event_function(r->object, &e); });
        break;
    }
    default: {
        SEProcessFunctionInfo* info = nullptr;
        Call([&] {
            info = reinterpret_cast<SEProcessFunctionInfo*>(
                intptr_t(r->dispatcher(r, MD_PROCESS_FUNCTION_INFO, 0, 0, nullptr, 0.0f)));
        });
        FUZZ_CHECK(info != nullptr && info->kind == 1);
        break;
    }
    }
}

}  // namespace fuzz

#endif  // FUZZ_FUZZ_HOST_H

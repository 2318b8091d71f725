// The mixing kernels, called directly, and the plug-in's process functions, called through the
// record of the loaded library: bit for bit the plain double-precision formula on random,
// cancellation-heavy and special inputs, at every length from 0 to 40 and every start offset,
// in every rounding mode, with the caller's floating-point mode left as it was, no AVX state
// left dirty, and (on Windows) a caller's stack aligned to no more than 4 bytes.
//
// The plug-in chooses its kernel when it makes an object; MIXER4_KERNEL=sse2 in the environment
// makes it take SSE2 (CTest runs the library's tests once more that way).
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <cpuid.h>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mix_kernel.h"
#include "mixer_host.h"
#include "sehost/host.h"

// Calls fn(a, b, c) (cdecl) with the stack pointer at `offset` (0 to 28) past a 32-byte
// boundary at the call: a host may call with only 4-byte alignment.
extern "C" void CallWithStackAt(const void* fn, uint32_t a, uint32_t b, uint32_t c,
                                uint32_t offset) __asm__("mixer4_test_call_with_stack_at");
__asm__(
    ".text\n"
    ".globl mixer4_test_call_with_stack_at\n"
    "mixer4_test_call_with_stack_at:\n"
    "  push %ebp\n"
    "  mov %esp, %ebp\n"
    "  and $-32, %esp\n"
    "  sub $64, %esp\n"
    "  add 24(%ebp), %esp\n"  // the stack pointer at the call, offset past a boundary
    "  mov 12(%ebp), %eax\n"
    "  mov %eax, (%esp)\n"
    "  mov 16(%ebp), %eax\n"
    "  mov %eax, 4(%esp)\n"
    "  mov 20(%ebp), %eax\n"
    "  mov %eax, 8(%esp)\n"
    "  call *8(%ebp)\n"
    "  mov %ebp, %esp\n"
    "  pop %ebp\n"
    "  ret\n");

namespace mixer4_test {
namespace {

enum Fn { kExponential, kLinear, kCountdown };
const char* const kFnNames[] = {"exponential", "linear", "countdown"};

// ---- the caller's floating-point mode ---------------------------------------------------------

struct FpMode {
    uint32_t mxcsr;  // SSE control bits (the exception flags left out: arithmetic sets them)
    uint16_t x87;    // x87 control word
    bool operator==(const FpMode& o) const { return mxcsr == o.mxcsr && x87 == o.x87; }
};
const uint32_t kMxcsrFlags = 0x3F;

FpMode ReadFpMode() {
    uint32_t mxcsr;
    uint16_t x87;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    return {mxcsr & ~kMxcsrFlags, x87};
}

void SetFpMode(const FpMode& m) {
    uint32_t mxcsr = m.mxcsr;
    uint16_t x87 = m.x87;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    __asm__ volatile("fldcw %0" : : "m"(x87));
}

std::ostream& operator<<(std::ostream& os, const FpMode& m) {
    return os << std::hex << "MXCSR 0x" << m.mxcsr << ", x87 0x" << m.x87 << std::dec;
}

// Restores the mode the test started with.
struct FpModeGuard {
    FpMode saved = ReadFpMode();
    ~FpModeGuard() { SetFpMode(saved); }
};

// ---- the AVX state ---------------------------------------------------------------------------

// XGETBV with ECX = 1 answers which register states are in use; bit 2 is the upper halves of
// the vector registers, clear only after VZEROUPPER (or while no 256-bit operation ran).
bool CanReadStatesInUse() {
    unsigned a, b, c, d;
    if (!mixer4::AvxUsable() || !__get_cpuid_count(0xD, 1, &a, &b, &c, &d)) return false;
    return (a & (1u << 2)) != 0;
}
bool UpperHalvesInUse() {
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & (1u << 2)) != 0;
}
__attribute__((target("avx"))) void ClearUpperHalves() { __asm__ volatile("vzeroupper"); }

// ---- what the tests mix ----------------------------------------------------------------------

const size_t kRoom = 1056;  // floats per buffer: the longest stretch and every start offset

// The ten buffers the test fills and reads, in pin order (nine inputs, then "Output").
struct Buffers {
    float* pin[10];
};

// Something that mixes Buffers: fn on count samples from start, the call made with the stack
// pointer at stack_offset past a 32-byte boundary.
struct Path {
    std::string name;
    std::vector<Fn> functions;
    Buffers buffers;
    std::function<void(Fn fn, int32_t start, int32_t count, uint32_t stack_offset)> mix;
};

// Inputs from each of three families, written into the nine input buffers.
enum Family { kRandom, kCancellation, kSpecial };
const char* const kFamilyNames[] = {"random", "cancellation", "special values"};

// A float of random sign and mantissa with its exponent in [min_exp, max_exp].
float WideFloat(std::mt19937& rng, int min_exp, int max_exp) {
    std::uniform_int_distribution<uint32_t> mant(0, (1u << 23) - 1), sign(0, 1);
    std::uniform_int_distribution<int> e(min_exp, max_exp);
    const uint32_t bits = (sign(rng) << 31) | (uint32_t(e(rng) + 127) << 23) | mant(rng);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

void Fill(const Buffers& b, Family family, uint32_t seed) {
    std::mt19937 rng(seed);
    switch (family) {
    case kRandom:
        for (int p = 0; p < 9; ++p)
            for (size_t i = 0; i < kRoom; ++i) b.pin[p][i] = WideFloat(rng, -30, 10);
        break;
    case kCancellation: {
        // Two channels carry a huge term and (nearly) its negative, the other two small ones,
        // the pair moving over all six channel pairs: added in any other order, the small terms
        // are lost against the huge one or kept where they should be lost.
        const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
        std::uniform_real_distribution<float> unit(0.5f, 1.0f);
        for (size_t i = 0; i < kRoom; ++i) {
            const int* pair = pairs[(i / 2) % 6];
            const float huge = WideFloat(rng, 20, 40), v = unit(rng);
            // Every other sample cancels exactly; the rest leave a few units in the last place.
            const float near = i % 2 ? -huge : -huge * (1.0f + ldexpf(float(1 + i % 5), -23));
            for (int k = 0; k < 4; ++k) {
                b.pin[2 * k][i] = WideFloat(rng, -3, 3);
                b.pin[2 * k + 1][i] = unit(rng);
            }
            b.pin[2 * pair[0]][i] = huge;
            b.pin[2 * pair[1]][i] = near;
            b.pin[2 * pair[0] + 1][i] = v;
            b.pin[2 * pair[1] + 1][i] = v;
            b.pin[8][i] = WideFloat(rng, -3, 3);
        }
        break;
    }
    case kSpecial: {
        const float specials[] = {0.0f,    -0.0f,     1e-45f,   -1e-40f, 1.17549435e-38f,
                                  3.4e38f, -3.4e38f,  INFINITY, -INFINITY, NAN,
                                  1.0f,    -1.0f,     0.5f,     1e-20f,  1e30f};
        std::uniform_int_distribution<size_t> pick(0, sizeof specials / sizeof specials[0] - 1);
        for (int p = 0; p < 9; ++p)
            for (size_t i = 0; i < kRoom; ++i) b.pin[p][i] = specials[pick(rng)];
        break;
    }
    }
}

bool SameResult(float a, float b) {
    if (isnan(a) && isnan(b)) return true;  // which NaN comes out is the processor's business
    return memcmp(&a, &b, sizeof a) == 0;
}

float Expected(Fn fn, const Buffers& b, size_t i) {
    const float in[4] = {b.pin[0][i], b.pin[2][i], b.pin[4][i], b.pin[6][i]};
    const float vol[4] = {b.pin[1][i], b.pin[3][i], b.pin[5][i], b.pin[7][i]};
    return fn == kLinear ? ExpectedLinear(in, vol, b.pin[8][i])
                         : ExpectedExponential(in, vol, b.pin[8][i]);
}

// One call: every sample of the stretch is the formula's, every other one untouched, and the
// floating-point mode is what it was before the call.
void CheckCall(Path& path, Fn fn, int32_t start, int32_t count, uint32_t stack_offset = 0) {
    const float kUntouched = -777.0f;
    float* out = path.buffers.pin[9];
    for (size_t i = 0; i < kRoom; ++i) out[i] = kUntouched;
    const FpMode before = ReadFpMode();
    path.mix(fn, start, count, stack_offset);
    const FpMode after = ReadFpMode();
    ASSERT_EQ(after, before) << "the floating-point mode changed";
    for (size_t i = 0; i < kRoom; ++i) {
        if (i < size_t(start) || i >= size_t(start) + size_t(count > 0 ? count : 0)) {
            ASSERT_EQ(out[i], kUntouched) << "sample " << i << " outside the stretch";
            continue;
        }
        const float want = Expected(fn, path.buffers, i);
        ASSERT_TRUE(SameResult(out[i], want))
            << "sample " << i << ": " << out[i] << " instead of " << want;
    }
}

// Every length from 0 to 40 at every start offset from 0 to 7, a long odd stretch at each, and
// a negative count.
void CheckStretches(Path& path, Fn fn) {
    for (int32_t start = 0; start < 8; ++start) {
        for (int32_t count = 0; count <= 40; ++count) {
            CheckCall(path, fn, start, count);
            if (testing::Test::HasFatalFailure()) return;
        }
        CheckCall(path, fn, start, 1001 + start * 5);
        if (testing::Test::HasFatalFailure()) return;
    }
    CheckCall(path, fn, 3, -4);
}

void CheckEveryFamily(Path& path) {
    for (Family family : {kRandom, kCancellation, kSpecial}) {
        Fill(path.buffers, family, 2024 + family);
        for (Fn fn : path.functions) {
            SCOPED_TRACE(testing::Message() << path.name << ", " << kFamilyNames[family] << ", "
                                            << kFnNames[fn]);
            CheckStretches(path, fn);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// ---- the paths: each kernel directly, and the plug-in through its record -------------------

// Ten buffers in one block, the first at a 64-byte boundary.
class Arena {
public:
    Arena() : m_data(10 * kRoom + 16) {
        const uintptr_t base = (reinterpret_cast<uintptr_t>(m_data.data()) + 63) & ~uintptr_t(63);
        for (int p = 0; p < 10; ++p)
            m_buffers.pin[p] = reinterpret_cast<float*>(base) + p * kRoom;
    }
    const Buffers& Get() const { return m_buffers; }

private:
    std::vector<float> m_data;
    Buffers m_buffers;
};

typedef void (*KernelFunction)(const mixer4::MixBuffers&, int32_t, int32_t);

struct KernelCase {
    const char* name;
    KernelFunction exponential, linear;
    bool usable;
};

std::vector<KernelCase> Kernels() {
    // (The short kernel mixes any length, though the process functions give it only stretches
    // shorter than a block.)
    return {{"SSE2 kernel", &mixer4::Sse2Kernel::Exponential, &mixer4::Sse2Kernel::Linear, true},
            {"short kernel", &mixer4::ShortKernel::Exponential, &mixer4::ShortKernel::Linear, true},
            {"AVX kernel", &mixer4::AvxKernel::Exponential, &mixer4::AvxKernel::Linear,
             mixer4::AvxUsable()}};
}

Path KernelPath(const KernelCase& k, const Buffers& b) {
    Path path{k.name, {kExponential, kLinear}, b, {}};
    path.mix = [k, b](Fn fn, int32_t start, int32_t count, uint32_t stack_offset) {
        const mixer4::MixBuffers mb = {b.pin[0], b.pin[1], b.pin[2], b.pin[3], b.pin[4],
                                       b.pin[5], b.pin[6], b.pin[7], b.pin[8], b.pin[9]};
        const KernelFunction f = fn == kLinear ? k.linear : k.exponential;
        CallWithStackAt(reinterpret_cast<const void*>(f),
                        uint32_t(reinterpret_cast<uintptr_t>(&mb)), uint32_t(start),
                        uint32_t(count), stack_offset);
    };
    return path;
}

// One mixer object of the loaded library, driven by the stand-in host, with one process
// function selected by its status events: one input streaming and "Response" 0 or 1 for the
// exponential and linear mix, every input constant for the countdown. The test then fills the
// host's buffers and calls the record's process function itself.
class LibraryObject {
public:
    explicit LibraryObject(Fn fn) {
        sehost::InstanceOptions options;
        options.block_size = int32_t(kRoom);
        options.record_calls = false;
        options.capture_output = false;
        std::string message;
        m_instance = sehost::Instance::Create(Mixer4(), options, &message);
        if (!m_instance) throw std::runtime_error(message);
        for (int32_t p = kInput1; p <= kMainVolume; ++p) m_instance->SetValue(p, 0, 1.0f);
        if (fn != kCountdown) m_instance->SetStream(kVolume2, 0, [](uint32_t) { return 1.0f; });
        m_instance->SetListValue(kResponse, 0, fn == kLinear ? 1 : 0);
        m_instance->Open();
        m_instance->Run(1);  // delivers the initial statuses: the decision
        for (int32_t p = 0; p < 10; ++p) m_buffers.pin[p] = m_instance->Buffer(p);
    }
    const Buffers& Get() const { return m_buffers; }
    void Process(int32_t start, int32_t count, uint32_t stack_offset) {
        SEModuleRecord* r = m_instance->Record();
        CallWithStackAt(reinterpret_cast<const void*>(r->process_function),
                        uint32_t(reinterpret_cast<uintptr_t>(r->object)), uint32_t(start),
                        uint32_t(count), stack_offset);
    }

private:
    std::unique_ptr<sehost::Instance> m_instance;
    Buffers m_buffers;
};

// The plug-in's three process functions, one object each, sharing one set of buffers: the
// inputs are copied into the selected object's buffers before each call and its output back.
class LibraryPath {
public:
    LibraryPath() {
        for (Fn fn : {kExponential, kLinear, kCountdown}) m_objects.emplace_back(new LibraryObject(fn));
    }
    Path Make() {
        Path path{"the library's process functions", {kExponential, kLinear, kCountdown},
                  m_arena.Get(), {}};
        path.mix = [this](Fn fn, int32_t start, int32_t count, uint32_t stack_offset) {
            LibraryObject& o = *m_objects[fn];
            for (int p = 0; p < 10; ++p)
                memcpy(o.Get().pin[p], m_arena.Get().pin[p], kRoom * sizeof(float));
            o.Process(start, count, stack_offset);
            memcpy(m_arena.Get().pin[9], o.Get().pin[9], kRoom * sizeof(float));
        };
        return path;
    }

private:
    Arena m_arena;
    std::vector<std::unique_ptr<LibraryObject>> m_objects;
};

// Every path this machine can run.
template <class F>
void ForEachPath(F check) {
    for (const KernelCase& k : Kernels()) {
        if (!k.usable) {
            printf("[  note    ] %s: this processor or system has no AVX\n", k.name);
            continue;
        }
        Arena arena;
        Path path = KernelPath(k, arena.Get());
        check(path);
        if (testing::Test::HasFatalFailure()) return;
    }
    LibraryPath library;
    Path path = library.Make();
    check(path);
}

TEST(Mixer4Kernel, EveryPathBitForBit) {
    ForEachPath([](Path& path) { CheckEveryFamily(path); });
}

// The host may run in any rounding mode, flush subnormals, and keep the x87 unit at any
// precision: the result is the formula's in that mode, and the mode stays as the host set it.
TEST(Mixer4Kernel, EveryFloatingPointModeKeptAndFollowed) {
    const uint32_t kMasks = 0x1F80, kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
    const uint32_t kRounding[] = {0x0000, 0x2000, 0x4000, 0x6000};  // nearest, down, up, zero
    FpModeGuard guard;
    ForEachPath([&](Path& path) {
        for (uint32_t rounding : kRounding) {
            for (uint32_t flush : {0u, kFlushToZero | kDenormalsAreZero}) {
                // x87: all exceptions masked, single precision, rounding towards zero.
                const FpMode mode = {kMasks | rounding | flush, 0x0C7F};
                SetFpMode(mode);
                ASSERT_EQ(ReadFpMode(), mode);
                SCOPED_TRACE(testing::Message() << mode);
                for (Family family : {kRandom, kSpecial}) {
                    Fill(path.buffers, family, 77 + family);
                    for (Fn fn : path.functions) {
                        SCOPED_TRACE(testing::Message() << path.name << ", "
                                                        << kFamilyNames[family] << ", "
                                                        << kFnNames[fn]);
                        for (int32_t count : {1, 7, 8, 15, 16, 17, 40, 1000}) {
                            CheckCall(path, fn, 1, count);
                            if (HasFatalFailure()) return;
                        }
                    }
                }
                SetFpMode(guard.saved);
            }
        }
    });
}

// After any call the upper halves of the vector registers are clear, so the host's SSE code
// pays no transition penalty.
TEST(Mixer4Kernel, NoAvxStateLeftInUse) {
    if (!CanReadStatesInUse()) GTEST_SKIP() << "the processor does not report the states in use";
    ForEachPath([](Path& path) {
        Fill(path.buffers, kRandom, 5);
        for (Fn fn : path.functions) {
            for (int32_t count : {0, 1, 15, 16, 17, 40, 1000}) {
                ClearUpperHalves();
                if (UpperHalvesInUse()) GTEST_SKIP() << "the upper halves stay marked in use";
                path.mix(fn, 0, count, 0);
                ASSERT_FALSE(UpperHalvesInUse())
                    << path.name << ", " << kFnNames[fn] << ", " << count << " samples";
            }
        }
    });
}

// The host promises no more than 4-byte alignment of the stack pointer when it calls.
TEST(Mixer4Kernel, AnyStackAlignmentOfTheCaller) {
#if !defined(_WIN32)
    GTEST_SKIP() << "callers on Linux i686 keep the stack 16-byte aligned";
#endif
    ForEachPath([](Path& path) {
        Fill(path.buffers, kSpecial, 9);
        for (uint32_t offset = 0; offset < 32; offset += 4) {
            for (Fn fn : path.functions) {
                SCOPED_TRACE(testing::Message() << path.name << ", " << kFnNames[fn]
                                                << ", stack at 32n+" << offset);
                for (int32_t count : {1, 3, 4, 16, 40, 1000}) {
                    CheckCall(path, fn, 1, count, offset);
                    if (HasFatalFailure()) return;
                }
            }
        }
    });
}

// The choice of kernel: AVX wherever the processor and the system have it, SSE2 when asked for.
TEST(Mixer4Kernel, ChoiceOfKernel) {
    const mixer4::KernelKind best = mixer4::AvxUsable() ? mixer4::KERNEL_AVX : mixer4::KERNEL_SSE2;
    const struct {
        const char* request;
        mixer4::KernelKind kind;
    } cases[] = {{nullptr, best}, {"", best}, {"avx", best}, {"sse2", mixer4::KERNEL_SSE2},
                 {"SSE2", best},  {"sse", best}};
    for (const auto& c : cases)
        EXPECT_EQ(mixer4::PickKernel(c.request), c.kind) << (c.request ? c.request : "(unset)");

    // The library reads the same variable when it makes an object.
    const char* request = getenv(mixer4::kKernelVariable);
    EXPECT_EQ(mixer4::PickKernelFromEnvironment(), mixer4::PickKernel(request));
    printf("[  note    ] %s=%s: the library mixes with %s\n", mixer4::kKernelVariable,
           request ? request : "(unset)",
           mixer4::PickKernel(request) == mixer4::KERNEL_AVX ? "AVX" : "SSE2");
}

}  // namespace
}  // namespace mixer4_test

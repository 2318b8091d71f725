// The shipped libraries on a processor without SSE2. Each entry point asks the processor with
// CPUID before anything compiled for SSE2 runs (dlls.*.entry_path checks that in the code);
// here the question gets the answer such a processor gives. The CPUID instruction in each entry
// point is overwritten by UD2, of the same length, and the fault it raises is answered as a
// processor without SSE and SSE2 would answer the CPUID, after which the entry point goes on.
// The library must then offer nothing: getModuleProperties answers 0 and writes nothing (mixer4
// its frame version, which it writes on every call), makeModule answers null for every type;
// with the bytes put back, the same calls succeed.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <ostream>
#include <string>

#include "sehost/host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace {

// The sites overwritten, and how often the fault handler answered for one of them.
uint8_t* g_sites[2];
int g_answers = 0;

bool IsSite(uintptr_t eip) {
    for (uint8_t* site : g_sites)
        if (site && reinterpret_cast<uintptr_t>(site) == eip) return true;
    return false;
}

// CPUID as a processor without SSE and SSE2 (and so none of their successors) answers it.
void CpuidWithoutSse2(uint32_t& eax, uint32_t& ebx, uint32_t& ecx, uint32_t& edx) {
    const uint32_t leaf = eax;
    __asm__ volatile("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
    if (leaf == 1) {
        edx &= ~((1u << 25) | (1u << 26));  // SSE, SSE2
        // SSE3, SSSE3, FMA, SSE4.1, SSE4.2, AES, XSAVE, OSXSAVE, AVX, F16C
        ecx &= ~((1u << 0) | (1u << 9) | (1u << 12) | (1u << 19) | (1u << 20) | (1u << 25) |
                 (1u << 26) | (1u << 27) | (1u << 28) | (1u << 29));
    }
}

#if defined(_WIN32)
LONG CALLBACK OnIllegal(EXCEPTION_POINTERS* e) {
    CONTEXT* c = e->ContextRecord;
    if (e->ExceptionRecord->ExceptionCode != EXCEPTION_ILLEGAL_INSTRUCTION || !IsSite(c->Eip))
        return EXCEPTION_CONTINUE_SEARCH;
    uint32_t eax = c->Eax, ebx = c->Ebx, ecx = c->Ecx, edx = c->Edx;
    CpuidWithoutSse2(eax, ebx, ecx, edx);
    c->Eax = eax, c->Ebx = ebx, c->Ecx = ecx, c->Edx = edx;
    c->Eip += 2;
    ++g_answers;
    return EXCEPTION_CONTINUE_EXECUTION;
}

void* Entry(const sehost::Library& library, const char* name) {
    HMODULE module = static_cast<HMODULE>(const_cast<void*>(library.Base()));
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

bool Writable(uint8_t* p, bool on) {
    static DWORD old;
    DWORD ignored;
    return on ? VirtualProtect(p, 2, PAGE_EXECUTE_READWRITE, &old) != 0
              : VirtualProtect(p, 2, old, &ignored) != 0;
}

struct Handler {
    PVOID h = AddVectoredExceptionHandler(1, OnIllegal);
    ~Handler() { RemoveVectoredExceptionHandler(h); }
};
#else
void OnIllegal(int, siginfo_t*, void* context) {
    greg_t* r = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    if (!IsSite(uintptr_t(r[REG_EIP]))) abort();
    uint32_t eax = uint32_t(r[REG_EAX]), ebx, ecx = uint32_t(r[REG_ECX]), edx;
    CpuidWithoutSse2(eax, ebx, ecx, edx);
    r[REG_EAX] = greg_t(eax), r[REG_EBX] = greg_t(ebx), r[REG_ECX] = greg_t(ecx),
    r[REG_EDX] = greg_t(edx);
    r[REG_EIP] += 2;
    ++g_answers;
}

void* Entry(const sehost::Library& library, const char* name) {
    void* handle = dlopen(library.Path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    void* p = handle ? dlsym(handle, name) : nullptr;
    if (handle) dlclose(handle);
    return p;
}

bool Writable(uint8_t* p, bool on) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uint8_t* first = reinterpret_cast<uint8_t*>(uintptr_t(p) & ~(page - 1));
    const int rx = PROT_READ | PROT_EXEC;
    return mprotect(first, size_t(p + 2 - first), on ? rx | PROT_WRITE : rx) == 0;
}

struct Handler {
    struct sigaction old;
    Handler() {
        struct sigaction a;
        memset(&a, 0, sizeof a);
        a.sa_sigaction = OnIllegal;
        a.sa_flags = SA_SIGINFO;
        sigaction(SIGILL, &a, &old);
    }
    ~Handler() { sigaction(SIGILL, &old, nullptr); }
};
#endif

// The first CPUID (0F A2) in the first bytes of an entry point; null if there is none.
uint8_t* FindCpuid(void* entry) {
    uint8_t* p = static_cast<uint8_t*>(entry);
    for (int i = 0; p && i + 1 < 96; ++i)
        if (p[i] == 0x0F && p[i + 1] == 0xA2) return p + i;
    return nullptr;
}

// Overwrites both entry points' CPUID with UD2 while it lives; puts the bytes back after.
class WithoutSse2 {
public:
    explicit WithoutSse2(const sehost::Library& library) {
        const char* names[2] = {"getModuleProperties", "makeModule"};
        for (int i = 0; i < 2; ++i) {
            g_sites[i] = FindCpuid(Entry(library, names[i]));
            EXPECT_NE(g_sites[i], nullptr) << names[i] << " asks no CPUID in its first bytes";
            if (g_sites[i] && Writable(g_sites[i], true)) {
                g_sites[i][1] = 0x0B;  // 0F 0B: UD2
                Writable(g_sites[i], false);
            }
        }
    }
    ~WithoutSse2() {
        for (uint8_t*& site : g_sites) {
            if (site && Writable(site, true)) {
                site[1] = 0xA2;
                Writable(site, false);
            }
            site = nullptr;
        }
    }
    bool Ready() const { return g_sites[0] && g_sites[1]; }

private:
    Handler m_handler;
};

struct Case {
    const char* name;
    const char* path;
    int32_t version_every_call;  // the frame version written even when nothing is offered, or 0
    bool gui;                    // offers a GUI object (type 2) where SSE2 is there
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NoSse2 : public testing::TestWithParam<Case> {};

TEST_P(NoSse2, OffersNoModule) {
    const Case& c = GetParam();
    std::string message;
    auto library = sehost::Library::Open(c.path, nullptr, &message);
    ASSERT_NE(library, nullptr) << message;
    SEModuleProperties untouched;
    memset(&untouched, 0xA5, sizeof untouched);
    {
        WithoutSse2 without(*library);
        ASSERT_TRUE(without.Ready());
        g_answers = 0;
        SEModuleProperties p = untouched;
        EXPECT_EQ(library->GetModuleProperties(0, &p), 0);
        SEModuleProperties expected = untouched;
        if (c.version_every_call) expected.sdk_version = c.version_every_call;
        EXPECT_EQ(memcmp(&p, &expected, sizeof p), 0) << "written without SSE2";
        for (int32_t type : {OT_DSP_MODULE, OT_GUI_OBJECT})
            EXPECT_EQ(library->MakeModule(0, type, nullptr, 7), nullptr) << "type " << type;
        EXPECT_EQ(g_answers, 3) << "each call asks the processor once, before anything else";
    }
    // The same calls on this processor, which has SSE2.
    SEModuleProperties p = untouched;
    EXPECT_EQ(library->GetModuleProperties(0, &p), 1);
    auto* record = static_cast<SEModuleRecord*>(library->MakeModule(0, OT_DSP_MODULE, nullptr, 7));
    ASSERT_NE(record, nullptr);
    record->dispatcher(record, MD_CLOSE, 0, 0, nullptr, 0.0f);
    auto* gui = static_cast<SEGuiRecord*>(library->MakeModule(0, OT_GUI_OBJECT, nullptr, 7));
    EXPECT_EQ(gui != nullptr, c.gui);
    if (gui) gui->dispatcher(gui, GD_CLOSE, 0, 0, nullptr, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Shipped, NoSse2,
                         testing::Values(Case{"mixer4", MIXER4_LIBRARY, 2230, false},
                                         Case{"chanmap", CHANMAP_LIBRARY, 0, true}),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace

// core_tests.cpp - modhost's core on its own: the signals held while a render's files are
// committed, paths taken against the folder a child started in, the calls read from a stack (on
// stacks and code made here), the extension each instruction needs, the rule that entry points
// ask the processor first, and where the debugger stops.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"

namespace {

#ifndef _WIN32
volatile sig_atomic_t g_arrived = 0;
extern "C" void Arrived(int) { g_arrived = 1; }

// Every signal that ends a render from outside waits while the files are committed, and
// arrives once they are.
class Held : public ::testing::TestWithParam<int> {};

TEST_P(Held, WaitsUntilReleased) {
    const int sig = GetParam();
    struct sigaction sa = {}, before = {};
    sa.sa_handler = Arrived;
    sigaction(sig, &sa, &before);
    g_arrived = 0;
    modhost::HoldInterrupts();
    raise(sig);
    EXPECT_EQ(g_arrived, 0) << "arrived while held";
    modhost::ReleaseInterrupts();
    EXPECT_EQ(g_arrived, 1) << "never arrived";
    sigaction(sig, &before, nullptr);
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, Held,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1,
                                           SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });
#endif

// A relative path is taken against the folder as it was when the child kept it, whatever the
// folder is now; an absolute one stays as it is.
TEST(StartFolder, RelativePathsKeepTheirFolder) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    modhost::KeepStartFolder();
    ASSERT_EQ(chdir(".."), 0);
    const std::string in = modhost::FromStartFolder("in.wav");
    EXPECT_EQ(chdir(here), 0);
    EXPECT_EQ(in.substr(0, strlen(here)), here);
    EXPECT_EQ(in.substr(in.size() - 6), "in.wav");
#ifdef _WIN32
    EXPECT_EQ(modhost::FromStartFolder("C:\\x\\in.wav"), "C:\\x\\in.wav");
#else
    EXPECT_EQ(modhost::FromStartFolder("/x/in.wav"), "/x/in.wav");
#endif
}

// ---- the calls read from a stack ----

// Each form of a call instruction before an address, and what is no call.
struct CallForm {
    const char* name;
    std::vector<unsigned char> bytes;  // the bytes just before the address
    bool is_call;
};

class CallForms : public ::testing::TestWithParam<CallForm> {};

unsigned char g_code[256];  // the one image of these tests: all of it is code

bool FindTestCode(const void*, uintptr_t address, modhost::CodeSpan* span) {
    const uintptr_t begin = uintptr_t(g_code), end = begin + sizeof g_code;
    if (address < begin || address >= end) return false;
    *span = {begin, end, begin};
    return true;
}

TEST_P(CallForms, AreTold) {
    const CallForm& form = GetParam();
    memset(g_code, 0x90, sizeof g_code);  // nop
    const size_t at = 100;
    memcpy(g_code + at - form.bytes.size(), form.bytes.data(), form.bytes.size());
    modhost::CodeSpan span;
    EXPECT_EQ(modhost::IsReturnAddress(uintptr_t(g_code + at), FindTestCode, nullptr, &span), form.is_call);
}

std::vector<unsigned char> DirectCall(int32_t to) {  // E8 rel32 from g_code+100 to g_code+100+to
    std::vector<unsigned char> b = {0xE8, 0, 0, 0, 0};
    memcpy(&b[1], &to, 4);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CallForms,
    ::testing::Values(CallForm{"direct_into_code", DirectCall(-60), true},
                      CallForm{"direct_out_of_code", DirectCall(0x100000), false},
                      CallForm{"register", {0xFF, 0xD2}, true}, CallForm{"through_register", {0xFF, 0x10}, true},
                      CallForm{"through_stack", {0xFF, 0x14, 0x24}, true},
                      CallForm{"frame_and_disp8", {0xFF, 0x55, 0x08}, true},
                      CallForm{"stack_and_disp8", {0xFF, 0x54, 0x24, 0x04}, true},
                      CallForm{"absolute", {0xFF, 0x15, 0x00, 0x10, 0x40, 0x00}, true},
                      CallForm{"register_and_disp32", {0xFF, 0x90, 0x00, 0x01, 0x00, 0x00}, true},
                      CallForm{"table", {0xFF, 0x14, 0x85, 0x00, 0x10, 0x40, 0x00}, true},
                      CallForm{"jump_absolute", {0xFF, 0x25, 0x00, 0x10, 0x40, 0x00}, false},
                      CallForm{"plain_code", {0x8B, 0x45, 0x08, 0x01, 0xC0}, false}),
    [](const ::testing::TestParamInfo<CallForm>& info) { return std::string(info.param.name); });

// A walk over a stack made here. Three images take turns in g_code's three thirds: a system
// DLL (S), the plug-in (P) and the host (H); every even offset in them follows "call eax".
enum Kind { kInt, kSystem, kPlugin, kHost, kSlot };
struct Word {
    Kind kind;
    uint32_t n;  // the value, the return address's number, or the stack slot's index
};
struct Walk {
    const char* name;
    std::vector<Word> stack;  // from sp up
    int fp;                   // slot index, or -1 for a value that is no frame
    bool at_fault;            // a fault in the plug-in (else: a function's entry)
    std::vector<Kind> stops;
    const char* frames;       // each frame: its image (S, P, H or ? for none), '~' after a scanned one
};

class Walks : public ::testing::TestWithParam<Walk> {};

uintptr_t ImageBase(Kind kind) { return uintptr_t(g_code) + (kind - kSystem) * 80; }

bool FindThirds(const void*, uintptr_t address, modhost::CodeSpan* span) {
    for (Kind kind : {kSystem, kPlugin, kHost}) {
        const uintptr_t base = ImageBase(kind);
        if (address >= base && address < base + 80) {
            *span = {base, base + 80, base};
            return true;
        }
    }
    return false;
}

TEST_P(Walks, FindTheCalls) {
    const Walk& walk = GetParam();
    for (size_t i = 0; i + 1 < sizeof g_code; i += 2) g_code[i] = 0xFF, g_code[i + 1] = 0xD0;
    std::vector<uint32_t> stack(walk.stack.size() + 1);
    for (size_t i = 0; i < walk.stack.size(); ++i) {
        const Word& w = walk.stack[i];
        stack[i] = w.kind == kInt ? w.n : w.kind == kSlot ? uint32_t(uintptr_t(&stack[w.n]))
                                                           : uint32_t(ImageBase(w.kind) + 2 + 2 * w.n);
    }
    modhost::StackPoint point;
    point.sp = uintptr_t(stack.data());
    point.top = uintptr_t(stack.data() + walk.stack.size());
    point.fp = walk.fp < 0 ? 0x10 : uintptr_t(&stack[walk.fp]);
    point.pc = walk.at_fault ? ImageBase(kPlugin) + 41 : 0;
    std::vector<uintptr_t> stops;
    for (Kind k : walk.stops) stops.push_back(ImageBase(k));
    modhost::StackFrame frames[16];
    const size_t n = modhost::ReadCallers(point, FindThirds, nullptr, stops.data(), stops.size(), frames, 16);
    std::string got;
    for (size_t i = 0; i < n; ++i) {
        const uintptr_t image = frames[i].image;
        got += image == ImageBase(kSystem) ? "S" : image == ImageBase(kPlugin) ? "P" : image == ImageBase(kHost) ? "H" : "?";
        if (frames[i].scanned) got += "~";
    }
    EXPECT_EQ(got, walk.frames);
}

const Word kOld{kPlugin, 7};  // a plug-in's return address left over from an earlier call

INSTANTIATE_TEST_SUITE_P(
    Stacks, Walks,
    ::testing::Values(
        // At a system function's entry, called by a system function with a frame whose caller is the
        // host: a value left over below the frame's return address decides nothing.
        Walk{"left_over_below_the_chain", {{kSystem, 1}, kOld, {kSlot, 4}, {kHost, 2}, {kInt, 0}},
             2, false, {kPlugin, kHost}, "SH"},
        // The same, called for the plug-in: its frame is exact.
        Walk{"plugin_through_the_chain", {{kSystem, 1}, {kInt, 9}, {kSlot, 4}, {kPlugin, 2}, {kInt, 0}},
             2, false, {kPlugin, kHost}, "SP"},
        // Called from code without frame pointers: found by the scan, and marked so.
        Walk{"no_frame_pointer", {{kSystem, 1}, {kInt, 5}, {kPlugin, 3}, {kHost, 1}}, -1, false, {kPlugin, kHost}, "SP~"},
        // A frame realigned on entry keeps a copy of its return address below the original.
        Walk{"realigned_copy", {{kSystem, 1}, {kSlot, 4}, {kPlugin, 2}, {kPlugin, 2}, {kSlot, 6}, {kHost, 3}, {kInt, 0}},
             1, false, {kHost}, "SPH"},
        // A fault two calls deep in the plug-in, which keeps no frame pointers: the faulting frame,
        // its callers by the scan, up to the host's frame through the host's chain.
        Walk{"fault_two_calls_deep", {{kInt, 1}, {kPlugin, 4}, {kInt, 2}, {kPlugin, 9}, {kSlot, 6}, {kHost, 4}, {kSlot, 7}, {kInt, 0}},
             4, true, {kHost}, "PP~P~H"},
        // A scanned frame in the host ends the walk once past the chain; nothing on it is read.
        Walk{"ends_in_the_host", {{kInt, 1}, {kHost, 4}, {kPlugin, 1}}, -1, true, {kHost}, "PH~"}),
    [](const ::testing::TestParamInfo<Walk>& info) { return std::string(info.param.name); });


// The extension each instruction needs, as objdump writes it (AT&T syntax).
struct NeedCase {
    const char* mnemonic;
    const char* operands;
    const char* extension;  // null: the i686 base
};

TEST(Extensions, EachInstructionItsOwn) {
    const NeedCase cases[] = {
        {"movl", "0x4(%esp),%eax", nullptr},
        {"cmovne", "%edx,%eax", nullptr},                     // i686 itself
        {"fcomip", "%st(1),%st", nullptr},
        {"nopw", "0x0(%eax,%eax,1)", nullptr},
        {"movsl", "%ds:(%esi),%es:(%edi)", nullptr},          // the string move, not SSE2's movsd
        {"movss", "0x4(%esp),%xmm0", "SSE"},
        {"xorps", "%xmm1,%xmm1", "SSE"},
        {"cvtsi2ssl", "0x4(%esp),%xmm0", "SSE"},
        {"ldmxcsr", "0x8(%esp)", "SSE"},
        {"pminub", "%mm1,%mm0", "SSE"},                       // SSE's addition to MMX
        {"paddd", "%mm1,%mm0", "MMX"},
        {"emms", "", "MMX"},
        {"movsd", "%xmm0,(%eax)", "SSE2"},
        {"cvtsi2sdl", "0x4(%esp),%xmm0", "SSE2"},
        {"cvtps2pd", "(%ecx,%eax,4),%xmm0", "SSE2"},
        {"pxor", "%xmm0,%xmm0", "SSE2"},
        {"movd", "%ebx,%xmm0", "SSE2"},
        {"movq", "%xmm0,(%eax)", "SSE2"},
        {"paddq", "%mm1,%mm0", "SSE2"},
        {"lfence", "", "SSE2"},
        {"movntil", "%eax,(%edx)", "SSE2"},
        {"haddpd", "%xmm1,%xmm0", "SSE3"},
        {"fisttpl", "0x4(%esp)", "SSE3"},
        {"pshufb", "%xmm1,%xmm0", "SSSE3"},
        {"pshufb", "%mm1,%mm0", "SSSE3"},
        {"roundsd", "$0x9,%xmm1,%xmm0", "SSE4.1"},
        {"pinsrd", "$0x1,%eax,%xmm0", "SSE4.1"},
        {"pmovzxbw", "(%eax),%xmm0", "SSE4.1"},
        {"pcmpistri", "$0x0,%xmm1,%xmm0", "SSE4.2"},
        {"crc32b", "%cl,%eax", "SSE4.2"},
        {"popcnt", "%eax,%edx", "POPCNT"},
        {"xgetbv", "", "XSAVE"},
        {"vaddpd", "%ymm1,%ymm2,%ymm0", "AVX"},
        {"vpaddd", "%xmm1,%xmm2,%xmm0", "AVX"},               // VEX-128 integer: AVX
        {"vptest", "%ymm1,%ymm0", "AVX"},
        {"vbroadcastss", "(%eax),%ymm1", "AVX"},
        {"vzeroupper", "", "AVX"},
        {"vpaddd", "%ymm1,%ymm2,%ymm0", "AVX2"},              // on ymm: AVX2
        {"vpermq", "$0xd8,%ymm1,%ymm0", "AVX2"},
        {"vbroadcastss", "%xmm0,%ymm1", "AVX2"},              // from a register: AVX2
        {"vpbroadcastd", "%xmm0,%xmm1", "AVX2"},
        {"vfmadd231pd", "%ymm1,%ymm2,%ymm0", "FMA"},
        {"vcvtph2ps", "%xmm1,%ymm0", "F16C"},
        {"vaddps", "%zmm1,%zmm2,%zmm0", "AVX-512"},
        {"vaddps", "%ymm1,%ymm2,%ymm0{%k1}", "AVX-512"},
        {"kmovw", "%k1,%eax", "AVX-512"},
        {"tzcnt", "%eax,%edx", "BMI1"},
        {"shlx", "%eax,%edx,%ecx", "BMI2"},
        {"lzcnt", "%eax,%edx", "LZCNT"},
    };
    for (const NeedCase& c : cases) {
        modhost::Instruction i;
        i.mnemonic = c.mnemonic;
        i.operands = c.operands;
        const char* got = modhost::ExtensionOf(i);
        EXPECT_STREQ(got ? got : "(none)", c.extension ? c.extension : "(none)") << c.mnemonic << " " << c.operands;
    }
}

// objdump's lines read into instructions: the prefixes, the comments, the branches' targets.
TEST(Extensions, ObjdumpLinesRead) {
    const modhost::Disassembly d = modhost::ReadDisassembly(
        "\nlib.so:     file format elf32-i386\n\nDisassembly of section .text:\n\n"
        "00001200 <f>:\n"
        "    1200:\tlock cmpxchg %ecx,(%edx)\n"
        "    1204:\tcall   10e0 <__x86.get_pc_thunk.bx>\n"
        "    1209:\tjne    1220 <f+0x20>\n"
        "    120b:\tcall   *0x10(%ebx)\n"
        "    1211:\tmov    0x1234,%eax # 0x5678 <g>\n"
        "    1216:\trepz ret\n"
        "\t...\n");
    ASSERT_EQ(d.code.size(), 6u);
    EXPECT_EQ(d.code[0].mnemonic, "cmpxchg");
    EXPECT_EQ(d.code[1].target, 0x10e0u);
    EXPECT_TRUE(d.functions.count(0x10e0));
    EXPECT_EQ(d.code[2].target, 0x1220u);
    EXPECT_TRUE(d.code[3].indirect);
    EXPECT_EQ(d.code[4].operands, "0x1234,%eax");
    EXPECT_EQ(d.code[5].mnemonic, "ret");
}

// The rule: a library that uses SSE2 or more asks the processor on every path from its entry
// points before it needs it. Each case: the code (at 0x1000 getModuleProperties, 0x2000 the
// loader's entry; a pc thunk at 0x3000, SSE2 code at 0x4000) and what the rule finds.
struct EntryCase {
    const char* name;
    const char* code;
    const char* found;  // the start of the first breach or warning, or "" for a pass
};

TEST(Processor, EntryPointsAskFirst) {
    const std::string common =
        "    3000:\tmov    (%esp),%ebx\n    3003:\tret\n"
        "    4000:\tmovsd  %xmm0,(%eax)\n    4004:\tret\n";
    const EntryCase cases[] = {
        {"asks first", "    1000:\tcpuid\n    1002:\tcall   4000 <g>\n    1007:\tret\n", ""},
        {"the pc thunk before asking", "    1000:\tcall   3000 <t>\n    1005:\tcpuid\n    1007:\tcall   4000 <g>\n", ""},
        {"returns without asking", "    1000:\ttest   %eax,%eax\n    1002:\tje     1010\n    1004:\tcpuid\n"
                                   "    1006:\tcall   4000 <g>\n    1010:\txor    %eax,%eax\n    1012:\tret\n", ""},
        {"SSE2 before asking", "    1000:\tpxor   %xmm0,%xmm0\n    1004:\tcpuid\n",
         "getModuleProperties uses SSE2 before it asks"},
        {"SSE2 on a branch", "    1000:\tje     1010\n    1002:\tcpuid\n    1004:\tret\n"
                             "    1010:\tmovsd  %xmm0,(%eax)\n    1014:\tret\n",
         "getModuleProperties uses SSE2 before it asks"},
        {"asks in a function of its own", "    1000:\tcall   1100 <ask>\n    1005:\tcall   4000 <g>\n    100a:\tret\n"
                                          "    1100:\tpush   %ebx\n    1101:\tcpuid\n    1103:\tpop    %ebx\n"
                                          "    1104:\tret\n", ""},
        {"a function that may return without asking", "    1000:\tcall   1100 <ask>\n    1005:\tcall   4000 <g>\n"
                                                      "    1100:\tje     1104\n    1102:\tcpuid\n    1104:\tret\n",
         "getModuleProperties calls out before it asks"},
        {"a call before asking", "    1000:\tcall   4000 <g>\n    1005:\tcpuid\n",
         "getModuleProperties calls out before it asks"},
        {"a call through a pointer", "    1000:\tcall   *0x10(%ebx)\n    1006:\tcpuid\n",
         "getModuleProperties calls out before it asks"},
        {"a tail call", "    1000:\tjmp    4000 <g>\n    1005:\tcall   4000 <g>\n",
         "getModuleProperties jumps to other code before it asks"},
        {"the loader's entry may call", "    1000:\tcpuid\n    1002:\tret\n"
                                        "    2000:\tcall   4000 <g>\n    2005:\tret\n", ""},
        {"the loader's entry uses SSE2", "    1000:\tcpuid\n    1002:\tret\n"
                                         "    2000:\tmovd   %eax,%xmm0\n    2004:\tret\n",
         "the loader's entry uses SSE2 before it asks"},
    };
    for (const EntryCase& c : cases) {
        modhost::BinaryFacts f;  // a DLL's (a shared object's initialisers are only warned of)
        f.entries = {{"getModuleProperties", 0x1000, true}, {"the loader's entry", 0x2000, false}};
        const modhost::Disassembly d = modhost::ReadDisassembly(common + c.code);
        const modhost::SurfaceFindings found = modhost::CheckProcessor(f, d, "/nowhere/lib.dll");
        const std::string first = found.breaches.empty() ? "" : found.breaches[0];
        EXPECT_EQ(first.substr(0, strlen(c.found)), c.found) << c.name << ": " << first;
        EXPECT_TRUE(found.warnings.empty()) << c.name;
        EXPECT_EQ(found.note.find("uses beyond the i686 base: SSE2 (first at lib.dll+0x"), 0u) << c.name << ": " << found.note;
    }
    // A shared object's initialiser that does not ask: a warning.
    modhost::BinaryFacts so;
    so.format = modhost::BinaryFacts::Format::Elf;
    so.entries = {{"DT_INIT_ARRAY[1]", 0x2000, false}};
    modhost::SurfaceFindings found = modhost::CheckProcessor(
        so, modhost::ReadDisassembly("    2000:\tmovd   %eax,%xmm0\n    2004:\tret\n"), "lib.so");
    EXPECT_TRUE(found.breaches.empty());
    ASSERT_EQ(found.warnings.size(), 1u);
    EXPECT_EQ(found.warnings[0].find("DT_INIT_ARRAY[1] uses SSE2 before it asks"), 0u) << found.warnings[0];
    // SSE at most: a warning, not a breach; nothing at all: nothing to ask for.
    modhost::BinaryFacts f;
    f.entries = {{"makeModule", 0x1000, true}};
    found =
        modhost::CheckProcessor(f, modhost::ReadDisassembly("    1000:\tmovss  %xmm0,(%eax)\n    1004:\tret\n"), "lib.dll");
    EXPECT_TRUE(found.breaches.empty());
    ASSERT_EQ(found.warnings.size(), 1u);
    EXPECT_EQ(found.warnings[0].find("makeModule uses SSE before it asks"), 0u);
    found = modhost::CheckProcessor(f, modhost::ReadDisassembly("    1000:\tcall   4000 <g>\n    1005:\tret\n"), "lib.dll");
    EXPECT_TRUE(found.breaches.empty() && found.warnings.empty());
    EXPECT_EQ(found.note, "uses nothing beyond the i686 base");
}

// Where the debugger stops, from a place or a failure's text.
TEST(Debugger, StopsAtTheFileAndLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"lib.so+0x1220 in F(int) at ./tests/modhost/broken/crashes_in_process.cpp:10", "crashes_in_process.cpp:10"},
        {"lib.so+0x13d3 in P at ./a/sound_module.h:50, inlined in T at ./frame/b.h:54", "sound_module.h:50"},
        {"malloc (heap): 9 calls, first at clock 0, called from lib.dll+0x105e in Produce at C:\\src\\x.cpp:13",
         "x.cpp:13"},
        {"lib.so+0x1220 in F(int)", "makeModule"},              // no debug line
        {"lib.so+0x1220", "makeModule"},
        {"lib.so+0x1220 in F at ./a/b.cpp:?", "makeModule"},    // a line addr2line does not know
        {"lib.so+0x1220 in F at ./my dir/my file.cpp:3", "makeModule"},  // not one word for the debugger
        {"expected 1 at clock 3, got 2", "makeModule"},
    };
    for (const auto& [text, stop] : cases) EXPECT_EQ(modhost::StopAt(text), stop) << text;
}

}  // namespace

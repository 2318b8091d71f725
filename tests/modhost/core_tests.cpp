// core_tests.cpp - modhost's core on its own: the signals held while a render's files are
// committed, paths taken against the folder a child started in, the extension each instruction
// needs, the rule that entry points ask the processor first, and where the debugger stops.
#include <signal.h>
#include <string.h>
#include <unistd.h>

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

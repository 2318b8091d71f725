// core_tests.cpp - modhost's core on its own: the signals held while a render's files are
// committed, paths taken against the folder a child started in, and the calls read from a
// stack (on stacks and code made here).
#include <signal.h>
#include <unistd.h>

#include <string.h>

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

}  // namespace

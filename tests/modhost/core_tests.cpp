// core_tests.cpp - modhost's core on its own: the signals held while a render's files are
// committed, and paths taken against the folder a child started in.
#include <signal.h>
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

}  // namespace

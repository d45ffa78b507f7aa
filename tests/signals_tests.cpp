// The cleanup handlers take only the signals left at their default action: a
// signal the caller handles itself (a fuzzer's timer, a host's own handler)
// keeps its handler while the converter's outputs are open.
#include <gtest/gtest.h>

#include "signals.h"

#if !defined(_WIN32)
#include <csignal>

namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void count_signal(int)
{
    caught = caught + 1;
}

void (*handler_of(int sig))(int)
{
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

TEST(Signals, OnlyDefaultActionsAreTaken)
{
    struct sigaction own {};
    own.sa_handler = count_signal;
    sigemptyset(&own.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGALRM, &own, &before), 0);
    std::signal(SIGUSR2, SIG_DFL);
    {
        const signal_cleanup cleanup;
        EXPECT_EQ(handler_of(SIGALRM), count_signal) << "the caller's handler was replaced";
        EXPECT_NE(handler_of(SIGUSR2), SIG_DFL) << "a default action was left, with temporaries to remove";
        raise(SIGALRM);
        EXPECT_EQ(caught, 1);
    }
    EXPECT_EQ(handler_of(SIGUSR2), SIG_DFL) << "the default action was not put back";
    EXPECT_EQ(handler_of(SIGALRM), count_signal);
    sigaction(SIGALRM, &before, nullptr);
}

} // namespace
#endif

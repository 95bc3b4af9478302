#include "base/MainThreadWake.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

std::atomic<bool> signalled{false};

void OnSignal(int)
{
    signalled.store(true);
    MainThreadWake::Notify();
}

TEST(MainThreadWake, ReturnsAtOnceWhenDoneAlreadyHolds)
{
    MainThreadWake::Prepare();
    int tests = 0;
    MainThreadWake::WaitUntil([&tests] { return ++tests > 0; });
    EXPECT_EQ(tests, 1);
}

TEST(MainThreadWake, ANoticeFromAnotherThreadEndsTheWait)
{
    MainThreadWake::Prepare();
    std::atomic<bool> done{false};
    std::thread notifier([&done] {
        done.store(true);
        MainThreadWake::Notify();
    });
    MainThreadWake::WaitUntil([&done] { return done.load(); });
    notifier.join();
    EXPECT_TRUE(done.load());
}

TEST(MainThreadWake, ANoticeGivenBeforeTheWaitIsNotLost)
{
    MainThreadWake::Prepare();
    bool done = false;
    // The condition turns true only after its first test, as when the flag is set between the
    // waiter's test and its block; the notice given then must still end the block.
    MainThreadWake::WaitUntil([&done] {
        if (!done) {
            done = true;
            MainThreadWake::Notify();
            return false;
        }
        return true;
    });
    EXPECT_TRUE(done);
}

TEST(MainThreadWake, ASignalHandlerEndsTheWait)
{
    MainThreadWake::Prepare();
    signalled.store(false);
    std::signal(SIGUSR1, OnSignal);
    std::thread sender([] { std::raise(SIGUSR1); });
    MainThreadWake::WaitUntil([] { return signalled.load(); });
    sender.join();
    std::signal(SIGUSR1, SIG_DFL);
    EXPECT_TRUE(signalled.load());
}

}  // namespace

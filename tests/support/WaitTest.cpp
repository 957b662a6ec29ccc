// The waits a test stands on: they must see a condition that another thread
// or this thread's event loop makes true, and give up on one that never holds.

#include "EventWait.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace tessaro::test {
namespace {

using namespace std::chrono_literals;

TEST(Wait, SeesWhatAnotherThreadDoes)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(20ms);
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    worker.join();

    std::atomic<bool> again{false};
    std::thread second([&] { again = true; });
    EXPECT_TRUE(RunEventsUntil([&] { return again.load(); }));
    second.join();
}

// A timer's signal arrives only while the event loop runs.
TEST(Wait, RunsTheEventLoopBetweenLooks)
{
    bool fired = false;
    QTimer::singleShot(10ms, [&] { fired = true; });
    EXPECT_TRUE(RunEventsUntil([&] { return fired; }));
}

TEST(Wait, GivesUpOnAConditionThatNeverHolds)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitUntil([] { return false; }, 50ms));
    EXPECT_FALSE(RunEventsUntil([] { return false; }, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

} // namespace
} // namespace tessaro::test

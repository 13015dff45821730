/*
 * Exercises sleeping and cancelling on the hand-driven VirtualClock and on the real system clock.
 * A helper coroutine stores the result of sleep in an optional, so an empty value means still
 * asleep, true means the time ran out and false means the sleep was cancelled.
 */
#include "core/kit/clock.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> sleepAndRecord(Clock* clock, std::chrono::milliseconds d, CancelToken cancel, std::optional<bool>* out)
{
    *out = co_await clock->sleep(d, cancel);
}

} // namespace

TEST(VirtualClock, SleepsResumeAtTheirDeadlinesInOrder)
{
    VirtualClock clock;
    const QDateTime start = clock.now();
    std::optional<bool> first, second;
    // The longer sleep is started first, so waking sleepers in starting order instead of by
    // deadline would fail below.
    sleepAndRecord(&clock, 300ms, {}, &second);
    sleepAndRecord(&clock, 100ms, {}, &first);
    EXPECT_EQ(clock.pendingSleeps(), 2);

    clock.advance(99ms);
    EXPECT_FALSE(first.has_value());
    clock.advance(1ms);
    EXPECT_EQ(first, true);
    EXPECT_FALSE(second.has_value());
    // The clock stands at 100 ms, so this jump overshoots the 300 ms deadline and ends at 1100 ms.
    clock.advance(1s);
    EXPECT_EQ(second, true);
    EXPECT_EQ(start.msecsTo(clock.now()), 1100);
}

TEST(VirtualClock, CancelWakesTheSleeperEarlyFromTheEventLoop)
{
    VirtualClock clock;
    auto cancel = CancelToken::create();
    std::optional<bool> result;
    sleepAndRecord(&clock, 10s, cancel, &result);
    cancel.cancel();
    EXPECT_FALSE(result.has_value()); // never resumed inside cancel()
    test::drainEvents();
    EXPECT_EQ(result, false);
    EXPECT_EQ(clock.pendingSleeps(), 0);
}

TEST(SystemClock, CancelEndsARealSleepAtOnce)
{
    auto cancel = CancelToken::create();
    std::optional<bool> result;
    sleepAndRecord(&Clock::system(), 1h, cancel, &result);
    cancel.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result, false);

    std::optional<bool> shortSleep;
    sleepAndRecord(&Clock::system(), 1ms, {}, &shortSleep);
    ASSERT_TRUE(test::spinUntil([&] { return shortSleep.has_value(); }));
    EXPECT_EQ(shortSleep, true);
}

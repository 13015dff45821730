/*
 * Races a task against a 1000 ms timer on a VirtualClock and checks that the first to end decides
 * the answer. The race coroutine stores the outcome, and advancing the clock by hand chooses the
 * winner; a task's exception must pass through to the caller.
 */
#include "core/kit/with_timeout.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> answerAfter(VirtualClock* clock, std::chrono::milliseconds delay, int value, bool* finished)
{
    co_await clock->sleep(delay);
    *finished = true;
    co_return value;
}

QCoro::Task<int> failAfter(VirtualClock* clock, std::chrono::milliseconds delay)
{
    co_await clock->sleep(delay);
    throw std::runtime_error("refused");
}

// The outer optional is empty until the race ends. The inner one holds the task's value, or
// nullopt when the timer won.
QCoro::Task<> race(QCoro::Task<int> task, VirtualClock* clock, std::optional<std::optional<int>>* out)
{
    *out = co_await withTimeout(std::move(task), 1000ms, clock);
}

} // namespace

TEST(WithTimeout, ReplyBeforeTheTimerWins)
{
    VirtualClock clock;
    bool finished = false;
    std::optional<std::optional<int>> result;
    race(answerAfter(&clock, 999ms, 7, &finished), &clock, &result);
    clock.advance(999ms);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 7);
    test::drainEvents();
    EXPECT_EQ(clock.pendingSleeps(), 0); // the timer was called off
}

TEST(WithTimeout, TimerWinsAndTheLateReplyIsDropped)
{
    VirtualClock clock;
    bool finished = false;
    std::optional<std::optional<int>> result;
    race(answerAfter(&clock, 5000ms, 7, &finished), &clock, &result);
    clock.advance(1000ms);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    // The losing task is not stopped by the time-out. This step brings the clock to 5000 ms, where
    // the task runs to its end and sets finished, yet the stored answer stays nullopt.
    clock.advance(4000ms);
    EXPECT_TRUE(finished);
    EXPECT_EQ(*result, std::nullopt);
}

TEST(WithTimeout, ImmediateReplyAndErrorsPassThrough)
{
    VirtualClock clock;
    bool finished = false;
    std::optional<std::optional<int>> result;
    race(answerAfter(&clock, 0ms, 3, &finished), &clock, &result);
    // The clock does not move, but the call lets a sleep that is already due come to its end.
    clock.advance(0ms);
    EXPECT_EQ(*result, 3);

    auto failing = [&]() -> QCoro::Task<bool> {
        try {
            co_await withTimeout(failAfter(&clock, 10ms), 1000ms, &clock);
        } catch (const std::runtime_error&) {
            co_return true;
        }
        co_return false;
    };
    bool threw = false;
    [&]() -> QCoro::Task<> { threw = co_await failing(); }();
    clock.advance(10ms);
    test::drainEvents();
    EXPECT_TRUE(threw);
}

/*
 * Shows that waiters on an AsyncMutex enter one at a time in arrival order, and that a guard gives
 * the lock back on unlock and when another guard is moved over it. Coroutines started without
 * being awaited write to a shared trace, and a VirtualClock moved by hand decides when a holder
 * lets go.
 */
#include "core/kit/async_mutex.h"
#include "core/kit/clock.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

QCoro::Task<> holdFor(AsyncMutex* mutex, QStringList* trace, QString name, VirtualClock* clock, int ms)
{
    auto guard = co_await mutex->lock();
    trace->append(name + QStringLiteral(" in"));
    co_await clock->sleep(std::chrono::milliseconds(ms));
    trace->append(name + QStringLiteral(" out"));
}

} // namespace

TEST(AsyncMutex, WaitersRunOneAtATimeInArrivalOrder)
{
    AsyncMutex mutex;
    VirtualClock clock;
    QStringList trace;
    holdFor(&mutex, &trace, QStringLiteral("a"), &clock, 100);
    holdFor(&mutex, &trace, QStringLiteral("b"), &clock, 100);
    holdFor(&mutex, &trace, QStringLiteral("c"), &clock, 100);
    EXPECT_EQ(trace, QStringList{QStringLiteral("a in")});

    for (int i = 0; i < 3; ++i) {
        // A step of 100 ms ends the current holder's sleep. Draining before the next step lets the
        // next waiter enter and begin its own sleep, which must be pending when the clock moves
        // again.
        clock.advance(std::chrono::milliseconds(100));
        test::drainEvents();
    }
    EXPECT_EQ(trace, (QStringList{u"a in"_qs, u"a out"_qs, u"b in"_qs, u"b out"_qs, u"c in"_qs, u"c out"_qs}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, GuardReleasesOnMoveAssignmentAndExplicitUnlock)
{
    AsyncMutex mutex;
    auto guard = test::runTask(mutex.lock());
    EXPECT_TRUE(mutex.isLocked());
    guard.unlock();
    EXPECT_FALSE(mutex.isLocked());
    guard = test::runTask(mutex.lock());
    AsyncMutex::Guard other = std::move(guard);
    EXPECT_TRUE(mutex.isLocked());
    other = AsyncMutex::Guard();
    EXPECT_FALSE(mutex.isLocked());
}

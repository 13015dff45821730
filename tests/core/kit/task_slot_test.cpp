/*
 * Covers the cancellation pair TaskSlot and CancelToken, and the lock around a LockedBox value.
 * Restarting a slot cancels the token it gave out before and makes the new one current, so an
 * older task can tell that it has been replaced.
 */
#include "core/kit/locked_box.h"
#include "core/kit/task_slot.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vantrel;

TEST(TaskSlot, RestartCancelsThePreviousTask)
{
    TaskSlot slot;
    const CancelToken first = slot.restart();
    int callbacks = 0;
    first.onCancel([&] { ++callbacks; });
    EXPECT_TRUE(slot.isCurrent(first));

    const CancelToken second = slot.restart();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(slot.isCurrent(first));
    EXPECT_TRUE(slot.isCurrent(second));

    slot.cancel();
    EXPECT_TRUE(second.isCancelled());
    EXPECT_FALSE(slot.isCurrent(second));
}

TEST(CancelToken, DefaultTokenNeverCancelsAndLateCallbacksRunAtOnce)
{
    CancelToken none;
    none.cancel();
    EXPECT_FALSE(none.isCancelled());

    auto token = CancelToken::create();
    int removed = 0;
    const auto id = token.onCancel([&] { ++removed; });
    // A removed callback must stay silent even though the token is cancelled twice afterwards.
    token.removeCallback(id);
    token.cancel();
    token.cancel();
    EXPECT_EQ(removed, 0);
    int late = 0;
    // The token is already cancelled, so the callback runs during registration instead of waiting
    // for a cancel that has passed.
    token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(LockedBox, ConcurrentEditsAreNotLost)
{
    LockedBox<int> box(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                box.with([](int& v) { ++v; });
        });
    for (auto& t : threads)
        t.join();
    // Four threads add 10000 each; an unlocked increment could lose some of them.
    EXPECT_EQ(box.get(), 40000);
    EXPECT_EQ(box.exchange(1), 40000);
    EXPECT_EQ(box.get(), 1);
}

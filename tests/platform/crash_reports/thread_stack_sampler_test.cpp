/*
 * Checks that a stack sampled from one thread shows the calls of the thread that built the
 * sampler. In both tests that thread loops in busyUntil while another thread calls sample, and
 * atomics order the steps. The stack is compared with the recorded callers only after the join, so
 * no thread still writes either of them.
 */
#include "platform/crash_reports/thread_stack_sampler.h"
#include "tests/platform/crash_reports/busy_caller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

#include <pthread.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

TEST(ThreadStackSampler, TakesTheStackOfTheThreadThatMadeIt)
{
    const ThreadStackSampler sampler;
    std::atomic<bool> noted {false};
    std::atomic<bool> sampled {false};
    QStringList stack;
    std::thread watchdog([&] {
        while (!noted.load()) { }
        // Runs only once noted is set, so the sampled thread is already inside the calls that
        // callers lists.
        stack = sampler.sample(60s);
        sampled = true;
    });
    Callers callers;
    EXPECT_TRUE(busyUntil(sampled, callers, noted));
    watchdog.join();

    EXPECT_TRUE(callers.foundIn(stack)) << stack.join(u'\n').toStdString();
}

// A thread that cannot take the signal gives no stack; its late answer does not spoil the next sample.
TEST(ThreadStackSampler, GivesUpOnAThreadThatDoesNotAnswer)
{
    std::optional<ThreadStackSampler> sampler;
    std::atomic<bool> ready {false};
    std::atomic<bool> unblock {false};
    std::atomic<bool> noted {false};
    std::atomic<bool> done {false};
    Callers callers;
    std::thread stalled([&] {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        // Built with all signals blocked, and on this thread because that is the one to be
        // sampled.
        sampler.emplace();
        ready = true;
        while (!unblock.load()) { }
        ::pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
        busyUntil(done, callers, noted);
    });
    while (!ready.load()) { }

    EXPECT_TRUE(sampler->sample(100ms).isEmpty());

    unblock = true;
    while (!noted.load()) { }
    const QStringList stack = sampler->sample(60s);
    done = true;
    stalled.join();
    EXPECT_TRUE(callers.foundIn(stack)) << stack.join(u'\n').toStdString();
}

} // namespace

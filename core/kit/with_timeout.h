#pragma once

#include "core/kit/clock.h"

#include <qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace vantrel {

namespace detail {

template <typename T>
struct TimeoutRace
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;
    CancelToken timer = CancelToken::create();

    void finish()
    {
        done = true;
        timer.cancel();
        if (waiter)
            std::exchange(waiter, nullptr).resume();
    }

    struct Awaiter
    {
        TimeoutRace& race;
        bool await_ready() const noexcept { return race.done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { race.waiter = h; }
        void await_resume() const noexcept {}
    };
};

template <typename T>
QCoro::Task<> feedReply(std::shared_ptr<TimeoutRace<T>> race, QCoro::Task<T> task)
{
    try {
        T value = co_await task;
        if (!race->done) {
            race->value = std::move(value);
            race->finish();
        }
    } catch (...) {
        if (!race->done) {
            race->error = std::current_exception();
            race->finish();
        }
    }
}

template <typename T>
QCoro::Task<> feedTimer(std::shared_ptr<TimeoutRace<T>> race, Clock* clock, std::chrono::milliseconds timeout)
{
    const bool elapsed = co_await clock->sleep(timeout, race->timer);
    if (elapsed && !race->done)
        race->finish();
}

} // namespace detail

// Races `task` against a timer: the reply if it comes first, none when the timer wins. A late reply is
// dropped; the task itself runs on to its end. An exception of the task is passed on when it comes first.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout,
                                          Clock* clock = &Clock::system())
{
    auto race = std::make_shared<detail::TimeoutRace<T>>();
    detail::feedReply(race, std::move(task));
    if (!race->done)
        detail::feedTimer(race, clock, timeout);
    co_await typename detail::TimeoutRace<T>::Awaiter{*race};
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

} // namespace vantrel

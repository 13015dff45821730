#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <qcorotask.h>

#include <chrono>
#include <functional>

namespace vantrel::test {

// Drives a task to completion on a nested event loop and returns its result.
template <typename T>
T runTask(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// Processes events until `done` holds or the deadline passes; answers whether it holds. The deadline is
// a guard against a hung test, not a timing assertion.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    QDeadlineTimer timer(deadline);
    while (!done()) {
        if (timer.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the events already posted (queued resumptions, zero timers) without waiting for new ones.
inline void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace vantrel::test

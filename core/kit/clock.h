#pragma once

#include "core/kit/cancel_token.h"

#include <QDateTime>
#include <QObject>

#include <qcorotask.h>

#include <chrono>
#include <map>
#include <memory>

namespace vantrel {

namespace detail {
struct ClockWakeup;
}

// Wall time and sleeps, injectable so that tests run on a virtual clock.
class Clock
{
public:
    virtual ~Clock() = default;

    // Wall-clock time in UTC.
    virtual QDateTime now() const = 0;
    // Continuous time since an arbitrary start; never goes back.
    virtual std::chrono::milliseconds elapsed() const = 0;

    // Suspends for `duration`. Answers true when the time passed, false as soon as `cancel` fires.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken cancel = {}) = 0;

    static Clock& system();
};

// Time stands still until the test advances it; sleeps whose deadline is reached resume in order.
class VirtualClock final : public Clock
{
public:
    explicit VirtualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
    ~VirtualClock() override;

    QDateTime now() const override;
    std::chrono::milliseconds elapsed() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken cancel = {}) override;

    // Moves time forward, resuming each sleep whose deadline falls within the step at its deadline.
    void advance(std::chrono::milliseconds step);
    void setNow(const QDateTime& now);
    // Number of sleeps currently waiting.
    int pendingSleeps() const;

private:
    QDateTime m_start;
    std::chrono::milliseconds m_elapsed{0};
    quint64 m_nextId = 1;
    std::map<std::pair<std::chrono::milliseconds, quint64>, std::shared_ptr<detail::ClockWakeup>> m_sleepers;
};

} // namespace vantrel

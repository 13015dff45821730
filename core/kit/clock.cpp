/*
 * Offers sleeps on real or hand-moved time, both built on a shared wakeup that the sleeping
 * coroutine waits for. The deadline and a cancellation compete to resume it: the first decides the
 * answer, and later calls are ignored. The real deadline comes from a timer and the virtual one
 * from advance, while a cancellation is queued to the event loop. After waking, a sleep takes its
 * callback back out of the token.
 */
#include "core/kit/clock.h"

#include "core/kit/delete_later.h"

#include <QElapsedTimer>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace vantrel {

// Resumes the sleeping coroutine exactly once, always from its own thread's event loop, so that a
// cancellation never runs the sleeper's code inside the canceller's call.
namespace detail {

struct ClockWakeup
{
    ClockWakeup() : timer(new QTimer) { timer->setSingleShot(true); }

    void resume(bool asCompleted)
    {
        if (fired)
            return;
        fired = true;
        completed = asCompleted;
        // The coroutine may finish and release this object inside the call, so no member may be
        // touched after it.
        if (handle)
            handle.resume();
    }

    static void post(const std::shared_ptr<ClockWakeup>& wakeup, bool asCompleted)
    {
        // The timer serves as context object, so the call arrives on the timer's thread even if
        // another thread cancels. The captured pointer keeps the wakeup alive until then.
        QMetaObject::invokeMethod(
            wakeup->timer.get(), [wakeup, asCompleted] { wakeup->resume(asCompleted); }, Qt::QueuedConnection);
    }

    struct Awaiter
    {
        ClockWakeup& wakeup;
        bool await_ready() const noexcept { return wakeup.fired; }
        void await_suspend(std::coroutine_handle<> h) noexcept { wakeup.handle = h; }
        bool await_resume() const noexcept { return wakeup.completed; }
    };

    std::unique_ptr<QTimer, DeleteLater> timer;
    std::coroutine_handle<> handle;
    bool fired = false;
    bool completed = false;
};

} // namespace detail

using detail::ClockWakeup;

namespace {

class SystemClock final : public Clock
{
public:
    SystemClock() { m_timer.start(); }

    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::chrono::milliseconds elapsed() const override { return std::chrono::milliseconds(m_timer.elapsed()); }

    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken cancel) override
    {
        if (cancel.isCancelled())
            co_return false;
        auto wakeup = std::make_shared<ClockWakeup>();
        wakeup->timer->setTimerType(Qt::PreciseTimer);
        // A raw pointer, because a shared one would make the timer's connection keep the timer's
        // own owner alive.
        QObject::connect(wakeup->timer.get(), &QTimer::timeout, [w = wakeup.get()] { w->resume(true); });
        wakeup->timer->start(duration);
        // If the token was cancelled after the check above, this callback runs at once and the id
        // is 0; the queued call still ends the sleep.
        const quint64 id = cancel.onCancel([wakeup] { ClockWakeup::post(wakeup, false); });
        const bool completed = co_await ClockWakeup::Awaiter{*wakeup};
        cancel.removeCallback(id);
        wakeup->timer->stop();
        co_return completed;
    }

private:
    QElapsedTimer m_timer;
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

VirtualClock::VirtualClock(QDateTime start) : m_start(std::move(start)) {}

VirtualClock::~VirtualClock() = default;

QDateTime VirtualClock::now() const
{
    return m_start.addMSecs(m_elapsed.count());
}

std::chrono::milliseconds VirtualClock::elapsed() const
{
    return m_elapsed;
}

void VirtualClock::setNow(const QDateTime& now)
{
    // Shifts wall time only. With 5 s elapsed, setting 12:00:00 stores a start of 11:59:55, so
    // now() gives 12:00:00 while the sleepers' deadlines stay put.
    m_start = now.addMSecs(-m_elapsed.count());
}

QCoro::Task<bool> VirtualClock::sleep(std::chrono::milliseconds duration, CancelToken cancel)
{
    if (cancel.isCancelled())
        co_return false;
    auto wakeup = std::make_shared<ClockWakeup>();
    // The id keeps equal deadlines apart and in order of arrival. A negative duration counts as
    // zero, and even a zero sleep waits for the next advance.
    const auto key = std::make_pair(m_elapsed + std::max(duration, std::chrono::milliseconds(0)), m_nextId++);
    m_sleepers.emplace(key, wakeup);
    const quint64 id = cancel.onCancel([wakeup] { ClockWakeup::post(wakeup, false); });
    const bool completed = co_await ClockWakeup::Awaiter{*wakeup};
    cancel.removeCallback(id);
    m_sleepers.erase(key);
    co_return completed;
}

void VirtualClock::advance(std::chrono::milliseconds step)
{
    const auto target = m_elapsed + step;
    // The earliest entry is looked up afresh each round, as a resumed sleeper may sleep again. In
    // a 10 s step from 0, a loop of 4 s sleeps wakes at 4 and 8 and is left due at 12.
    while (!m_sleepers.empty() && m_sleepers.begin()->first.first <= target) {
        auto it = m_sleepers.begin();
        m_elapsed = std::max(m_elapsed, it->first.first);
        const std::shared_ptr<ClockWakeup> wakeup = it->second;
        // Erased before resuming, since the sleeper may change the map; its own erase by key then
        // finds nothing.
        m_sleepers.erase(it);
        wakeup->resume(true);
    }
    m_elapsed = target;
}

int VirtualClock::pendingSleeps() const
{
    int n = 0;
    // A cancelled sleep still counts until its queued wakeup has run.
    for (const auto& [key, wakeup] : m_sleepers)
        n += wakeup->fired ? 0 : 1;
    return n;
}

} // namespace vantrel

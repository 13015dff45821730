/*
 * Hands a coroutine lock from holder to holder. The locked flag stays true during a handover, so a
 * newcomer that calls lock before the chosen waiter has resumed joins the queue instead of
 * overtaking it. The flag and the queue have no protection of their own, so all calls must come
 * from one thread.
 */
#include "core/kit/async_mutex.h"

#include <QTimer>

namespace vantrel {

struct AsyncMutex::Waiter
{
    std::coroutine_handle<> handle;
    bool granted = false;

    struct Awaiter
    {
        Waiter& waiter;
        bool await_ready() const noexcept { return waiter.granted; }
        void await_suspend(std::coroutine_handle<> h) noexcept { waiter.handle = h; }
        void await_resume() const noexcept {}
    };
};

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept
{
    if (this != &other) {
        // The lock held so far is released first; overwriting the pointer alone would leave that
        // mutex locked for good.
        unlock();
        m_mutex = std::exchange(other.m_mutex, nullptr);
    }
    return *this;
}

void AsyncMutex::Guard::unlock()
{
    // Clearing the pointer first makes a second unlock, or the destructor after an unlock, do
    // nothing.
    if (auto* mutex = std::exchange(m_mutex, nullptr))
        mutex->release();
}

QCoro::Task<AsyncMutex::Guard> AsyncMutex::lock()
{
    if (!m_locked) {
        m_locked = true;
        co_return Guard(this);
    }
    auto waiter = std::make_shared<Waiter>();
    m_waiters.push_back(waiter);
    co_await Waiter::Awaiter{*waiter};
    // The flag is not set here because release left it true for this new owner.
    co_return Guard(this);
}

void AsyncMutex::release()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // Ownership passes straight to the next waiter; it resumes from the event loop, not inside unlock.
    auto next = m_waiters.front();
    m_waiters.pop_front();
    next->granted = true;
    QTimer::singleShot(0, [next] {
        if (next->handle)
            next->handle.resume();
    });
}

} // namespace vantrel

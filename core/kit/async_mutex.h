#pragma once

#include <qcorotask.h>

#include <coroutine>
#include <deque>
#include <memory>

namespace vantrel {

// A mutex for coroutines on one thread's event loop: waiting suspends instead of blocking, and the lock
// passes to waiters in arrival order.
class AsyncMutex final
{
public:
    class Guard final
    {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        void unlock();

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* mutex) : m_mutex(mutex) {}
        AsyncMutex* m_mutex = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    QCoro::Task<Guard> lock();
    bool isLocked() const { return m_locked; }

private:
    struct Waiter;
    void release();

    bool m_locked = false;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace vantrel

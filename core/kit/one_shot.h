#pragma once

#include <coroutine>
#include <optional>
#include <utility>

namespace vantrel {

// A value that arrives once, typically from a callback, and the one coroutine that awaits it. The first
// `set` wins; later ones change nothing. Awaiting resumes on the thread that sets the value.
template <typename T> class OneShot final
{
public:
    void set(T value)
    {
        if (m_value)
            return;
        m_value = std::move(value);
        if (m_waiter)
            std::exchange(m_waiter, nullptr).resume();
    }

    bool isSet() const { return m_value.has_value(); }

    struct Awaiter
    {
        OneShot& shot;
        bool await_ready() const noexcept { return shot.m_value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { shot.m_waiter = handle; }
        T await_resume() const { return *shot.m_value; }
    };
    Awaiter operator co_await() { return Awaiter {*this}; }

private:
    std::optional<T> m_value;
    std::coroutine_handle<> m_waiter;
};

} // namespace vantrel

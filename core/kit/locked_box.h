#pragma once

#include <mutex>
#include <utility>

namespace vantrel {

// One value shared between threads. The lock is held only to copy the value in or out, never across
// input/output or a suspension.
template <typename T>
class LockedBox final
{
public:
    LockedBox() = default;
    explicit LockedBox(T value) : m_value(std::move(value)) {}

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    T exchange(T value)
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_value, std::move(value));
    }

    // Runs `edit` on the value under the lock; `edit` must be short and must not block.
    template <typename F>
    auto with(F&& edit)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(edit)(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace vantrel

#pragma once

#include "platform/power/sleep_clock.h"

#include <mutex>

namespace vantrel {

// Stands still until the test moves it: `advance` lets the machine be awake, `sleep` lets it sleep.
class FakeSleepClock final : public SleepClock
{
public:
    SleepClockReading now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_reading;
    }

    void advance(std::chrono::nanoseconds awake)
    {
        std::lock_guard lock(m_mutex);
        m_reading.awake += awake;
        m_reading.sinceBoot += awake;
    }

    void sleep(std::chrono::nanoseconds asleep)
    {
        std::lock_guard lock(m_mutex);
        m_reading.sinceBoot += asleep;
    }

private:
    mutable std::mutex m_mutex;
    SleepClockReading m_reading;
};

} // namespace vantrel

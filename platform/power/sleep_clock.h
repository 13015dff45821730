#pragma once

#include <chrono>

namespace vantrel {

// Time since boot, once without and once with the time the machine spent asleep, read together.
struct SleepClockReading
{
    std::chrono::nanoseconds awake {0};
    std::chrono::nanoseconds sinceBoot {0};

    std::chrono::nanoseconds asleep() const { return sinceBoot - awake; }
};

// Tells how long the machine has been awake and how long it has slept. Safe to read from any thread.
class SleepClock
{
public:
    virtual ~SleepClock() = default;
    virtual SleepClockReading now() const = 0;

    // The kernel's clocks.
    static const SleepClock& system();
};

} // namespace vantrel

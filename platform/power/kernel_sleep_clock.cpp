#include "platform/power/sleep_clock.h"

#include <ctime>

namespace vantrel {

namespace {

std::chrono::nanoseconds read(clockid_t clock)
{
    timespec now {};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// CLOCK_MONOTONIC stands still while the machine is suspended; CLOCK_BOOTTIME runs on.
class KernelSleepClock final : public SleepClock
{
public:
    SleepClockReading now() const override { return {read(CLOCK_MONOTONIC), read(CLOCK_BOOTTIME)}; }
};

} // namespace

const SleepClock& SleepClock::system()
{
    static const KernelSleepClock clock;
    return clock;
}

} // namespace vantrel

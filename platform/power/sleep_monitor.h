#pragma once

#include <functional>

namespace vantrel {

// Tells when the machine is about to sleep and when it has woken.
class SleepMonitor
{
public:
    using Handler = std::function<void(bool goingToSleep)>;

    virtual ~SleepMonitor() = default;

    // Reports arrive on the thread that called `start`. False when the source cannot be watched.
    virtual bool start(Handler onChange) = 0;
};

} // namespace vantrel

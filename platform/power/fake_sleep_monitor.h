/*
 * Stands in for the system's sleep signals: a report reaches the handler synchronously, and is
 * dropped before `start` supplies one.
 */
#pragma once

#include "platform/power/sleep_monitor.h"

namespace vantrel {

class FakeSleepMonitor final : public SleepMonitor
{
public:
    bool start(Handler onChange) override
    {
        m_onChange = std::move(onChange);
        return true;
    }

    void report(bool goingToSleep)
    {
        if (m_onChange)
            m_onChange(goingToSleep);
    }

private:
    Handler m_onChange;
};

} // namespace vantrel

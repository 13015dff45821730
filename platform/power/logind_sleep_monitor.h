#pragma once

#include "platform/power/sleep_monitor.h"
#include "platform/system_bus/bus_connection.h"

#include <memory>

namespace vantrel {

// logind's "PrepareForSleep" signal on the system bus: true before sleeping, false after waking.
class LogindSleepMonitor final : public SleepMonitor
{
public:
    explicit LogindSleepMonitor(std::shared_ptr<BusConnection> bus);

    bool start(Handler onChange) override;

private:
    std::shared_ptr<BusConnection> m_bus;
    BusSlot m_prepareForSleep;
};

} // namespace vantrel

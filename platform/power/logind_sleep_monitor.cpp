/*
 * Subscribes to logind's sleep signal through a bus match and passes its boolean on to the
 * handler. The handler lives in the match callback, and the slot is kept as a member.
 */
#include "platform/power/logind_sleep_monitor.h"

#include <systemd/sd-bus.h>

namespace vantrel {

LogindSleepMonitor::LogindSleepMonitor(std::shared_ptr<BusConnection> bus)
    : m_bus(std::move(bus))
{ }

bool LogindSleepMonitor::start(Handler onChange)
{
    m_prepareForSleep = m_bus->addMatch("type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
                                        "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'",
        [onChange = std::move(onChange)](sd_bus_message* message) {
            // sd-bus writes a boolean as an int, so a `bool` here would be overrun.
            int goingToSleep = 0;
            if (onChange && sd_bus_message_has_signature(message, "b") > 0
                && sd_bus_message_read(message, "b", &goingToSleep) >= 0)
                onChange(goingToSleep != 0);
        });
    return m_prepareForSleep != nullptr;
}

} // namespace vantrel

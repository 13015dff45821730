#include "platform/power/logind_sleep_monitor.h"

using namespace Qt::StringLiterals;

namespace vantrel {

LogindSleepMonitor::LogindSleepMonitor(QDBusConnection bus)
    : m_bus(std::move(bus))
{ }

bool LogindSleepMonitor::start(Handler onChange)
{
    m_onChange = std::move(onChange);
    return m_bus.isConnected()
        && m_bus.connect(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s,
            u"PrepareForSleep"_s, this, SLOT(prepareForSleep(bool)));
}

void LogindSleepMonitor::prepareForSleep(bool goingToSleep)
{
    if (m_onChange)
        m_onChange(goingToSleep);
}

} // namespace vantrel

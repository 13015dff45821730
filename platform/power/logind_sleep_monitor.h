#pragma once

#include "platform/power/sleep_monitor.h"

#include <QDBusConnection>
#include <QObject>

namespace vantrel {

// logind's "PrepareForSleep" signal on the system bus: true before sleeping, false after waking.
class LogindSleepMonitor final : public QObject, public SleepMonitor
{
    Q_OBJECT

public:
    explicit LogindSleepMonitor(QDBusConnection bus);

    bool start(Handler onChange) override;

private slots:
    void prepareForSleep(bool goingToSleep);

private:
    QDBusConnection m_bus;
    Handler m_onChange;
};

} // namespace vantrel

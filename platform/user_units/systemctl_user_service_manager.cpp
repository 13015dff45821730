#include "platform/user_units/systemctl_user_service_manager.h"

#include <QProcess>

#include <cstdlib>
#include <systemd/sd-login.h>

using namespace Qt::StringLiterals;

namespace vantrel {

SystemctlUserServiceManager::SystemctlUserServiceManager(QString systemctl)
    : m_systemctl(std::move(systemctl))
{ }

void SystemctlUserServiceManager::reload()
{
    run({u"daemon-reload"_s});
}

void SystemctlUserServiceManager::enable(const QString& unit)
{
    run({u"enable"_s, unit});
}

void SystemctlUserServiceManager::stopWithoutWaiting(const QString& unit)
{
    run({u"stop"_s, u"--no-block"_s, unit});
}

void SystemctlUserServiceManager::restartWithoutWaiting(const QString& unit)
{
    run({u"restart"_s, u"--no-block"_s, unit});
}

bool SystemctlUserServiceManager::runsInUnit(const QString& unit) const
{
    char* own = nullptr;
    if (::sd_pid_get_user_unit(0, &own) < 0)
        return false;
    const bool same = unit == QString::fromUtf8(own);
    std::free(own);
    return same;
}

void SystemctlUserServiceManager::run(const QStringList& arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(m_systemctl, QStringList {u"--user"_s, u"--quiet"_s} + arguments);
    if (process.waitForStarted())
        process.waitForFinished(-1);
}

} // namespace vantrel

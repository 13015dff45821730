#include "platform/user_units/systemctl_user_service_manager.h"

#include "platform/logging/logger.h"

#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <systemd/sd-login.h>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

// The bus's own default: far above what the service manager needs to answer, even on a machine so loaded that
// starting systemctl takes seconds, and still well before the manager's own stop time-out.
constexpr int kQueryTimeoutMs = 25000;

const Logger& unitsLog()
{
    static const Logger logger(u"user units"_s);
    return logger;
}

// The unit of the user's service manager that this process belongs to; none outside the service manager.
std::optional<QString> ownUserUnit()
{
    char* own = nullptr;
    if (::sd_pid_get_user_unit(0, &own) < 0)
        return std::nullopt;
    QString unit = QString::fromUtf8(own);
    std::free(own);
    return unit;
}

} // namespace

SystemctlUserServiceManager::SystemctlUserServiceManager(QString systemctl, QString systemdRun)
    : m_systemctl(std::move(systemctl))
    , m_systemdRun(std::move(systemdRun))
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
    return ownUserUnit() == unit;
}

bool SystemctlUserServiceManager::ownUnitStopping() const
{
    const auto unit = ownUserUnit();
    // The service manager sends a stop's signal and enters "deactivating" in one step, so a query made on that
    // signal already sees the state.
    return unit && activeState(*unit) == u"deactivating"_s;
}

std::optional<QString> SystemctlUserServiceManager::activeState(const QString& unit) const
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The query runs in the unit's own control group: while the service manager still sends a stop's signal to
    // every process there, it would end the query that asks about that very stop.
    process.setChildProcessModifier([] { ::signal(SIGTERM, SIG_IGN); });
    process.start(m_systemctl, {u"--user"_s, u"show"_s, u"--property=ActiveState"_s, u"--value"_s, u"--"_s, unit});
    if (!process.waitForFinished(kQueryTimeoutMs)) {
        unitsLog().error(u"could not read the state of %1: %2"_s.arg(unit, process.errorString()));
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        unitsLog().error(u"could not read the state of %1: systemctl ended with status %2"_s.arg(
            unit, QString::number(process.exitCode())));
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput().trimmed());
}

std::optional<QString> SystemctlUserServiceManager::startInOwnScope(
    const QString& program, const QStringList& arguments)
{
    QProcess process;
    if (ownUserUnit()) {
        process.setProgram(m_systemdRun);
        process.setArguments(
            QStringList {u"--user"_s, u"--scope"_s, u"--quiet"_s, u"--collect"_s, u"--"_s, program} + arguments);
    } else {
        process.setProgram(program);
        process.setArguments(arguments);
    }
    if (process.startDetached())
        return std::nullopt;
    return process.errorString();
}

bool SystemctlUserServiceManager::startWithEnvironment(const QString& unit, const QStringList& variables)
{
    QStringList set;
    for (const QString& name : variables) {
        if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            set.append(name);
    }
    if (!set.isEmpty() && !run(QStringList {u"import-environment"_s, u"--"_s} + set, kQueryTimeoutMs))
        return false;
    return run({u"start"_s, u"--"_s, unit}, kQueryTimeoutMs);
}

bool SystemctlUserServiceManager::run(const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(m_systemctl, QStringList {u"--user"_s, u"--quiet"_s} + arguments);
    if (!process.waitForStarted())
        return false;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace vantrel

#pragma once

#include "platform/user_units/user_service_manager.h"

#include <QStringList>

namespace vantrel {

// "systemctl --user" with fixed arguments; only the state query reads its output and status. Scopes of
// their own come from "systemd-run --user --scope".
class SystemctlUserServiceManager final : public UserServiceManager
{
public:
    explicit SystemctlUserServiceManager(QString systemctl = QStringLiteral("/usr/bin/systemctl"),
        QString systemdRun = QStringLiteral("/usr/bin/systemd-run"));

    void reload() override;
    void enable(const QString& unit) override;
    void stopWithoutWaiting(const QString& unit) override;
    void restartWithoutWaiting(const QString& unit) override;
    bool runsInUnit(const QString& unit) const override;
    bool ownUnitStopping() const override;
    std::optional<QString> startInOwnScope(const QString& program, const QStringList& arguments) override;
    bool startWithEnvironment(const QString& unit, const QStringList& variables) override;

    // The unit's "ActiveState", or none when the service manager could not be asked.
    std::optional<QString> activeState(const QString& unit) const;

private:
    // True when systemctl ended with status 0 within `timeoutMs` (-1: no limit).
    bool run(const QStringList& arguments, int timeoutMs = -1);

    QString m_systemctl;
    QString m_systemdRun;
};

} // namespace vantrel

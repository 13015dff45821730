#pragma once

#include "platform/user_units/user_service_manager.h"

#include <QStringList>

namespace vantrel {

// "systemctl --user" with fixed arguments; its output goes nowhere and its status is not examined.
class SystemctlUserServiceManager final : public UserServiceManager
{
public:
    explicit SystemctlUserServiceManager(QString systemctl = QStringLiteral("/usr/bin/systemctl"));

    void reload() override;
    void enable(const QString& unit) override;
    void stopWithoutWaiting(const QString& unit) override;
    void restartWithoutWaiting(const QString& unit) override;
    bool runsInUnit(const QString& unit) const override;

private:
    void run(const QStringList& arguments);

    QString m_systemctl;
};

} // namespace vantrel

#pragma once

#include "platform/authorization/admin_approval.h"

#include <QDBusConnection>

namespace vantrel {

// polkit's CheckAuthorization on the system bus for this process's own bus name, with user interaction
// allowed, so the desktop's authentication agent prompts for an administrator. A granted approval that
// the action keeps also satisfies a later check of this process by the daemon.
class PolkitAdminApproval final : public AdminApproval
{
public:
    explicit PolkitAdminApproval(QDBusConnection bus = QDBusConnection::systemBus());

    QCoro::Task<bool> requestApproval(QString actionId) override;

private:
    QDBusConnection m_bus;
};

} // namespace vantrel

#pragma once

#include "platform/authorization/admin_authority.h"

#include <QDBusConnection>

namespace vantrel {

// polkit's CheckAuthorization on the system bus, for a "unix-process" subject and without interaction.
class PolkitAdminAuthority final : public AdminAuthority
{
public:
    explicit PolkitAdminAuthority(QDBusConnection bus = QDBusConnection::systemBus());

    QCoro::Task<bool> checkAuthorization(QString actionId, AuthorizationSubject subject) override;

private:
    QDBusConnection m_bus;
};

} // namespace vantrel

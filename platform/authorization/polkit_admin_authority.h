#pragma once

#include "platform/authorization/admin_authority.h"

#include <QDBusConnection>

namespace vantrel {

// polkit's CheckAuthorization on the system bus for a "unix-process" subject, which the desktop's authentication
// agent of the subject's session answers when a prompt is allowed. No bus or no polkit refuses.
class PolkitAdminAuthority final : public AdminAuthority
{
public:
    explicit PolkitAdminAuthority(QDBusConnection bus = QDBusConnection::systemBus());

    QCoro::Task<bool> checkAuthorization(
        QString actionId, AuthorizationSubject subject, AuthorizationPrompt prompt) override;

private:
    QDBusConnection m_bus;
};

} // namespace vantrel

#pragma once

#include "platform/authorization/admin_authority.h"
#include "platform/logging/rate_limited_log.h"
#include "platform/system_bus/bus_connection.h"

#include <memory>

namespace vantrel {

// polkit's CheckAuthorization on the system bus for a "unix-process" subject, which the desktop's authentication
// agent of the subject's session answers when a prompt is allowed. No bus or no polkit refuses.
class PolkitAdminAuthority final : public AdminAuthority
{
public:
    explicit PolkitAdminAuthority(std::shared_ptr<BusConnection> bus = BusConnection::system());

    QCoro::Task<bool> checkAuthorization(
        QString actionId, AuthorizationSubject subject, AuthorizationPrompt prompt) override;

private:
    std::shared_ptr<BusConnection> m_bus;
    // Any user with a session can make the daemon ask polkit in a loop.
    RateLimitedLog m_failedLog;
};

} // namespace vantrel

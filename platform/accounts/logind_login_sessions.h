#pragma once

#include "platform/accounts/login_sessions.h"

namespace vantrel {

// The sessions logind keeps: a user with an active or online session.
class LogindLoginSessions final : public LoginSessions
{
public:
    bool hasSession(uid_t uid) const override;
};

} // namespace vantrel

#pragma once

#include "platform/accounts/login_sessions.h"

#include <mutex>
#include <set>

namespace vantrel {

// Tests: the users given a session have one until it is ended.
class FakeLoginSessions final : public LoginSessions
{
public:
    void begin(uid_t uid)
    {
        std::lock_guard lock(m_mutex);
        m_users.insert(uid);
    }

    void end(uid_t uid)
    {
        std::lock_guard lock(m_mutex);
        m_users.erase(uid);
    }

    bool hasSession(uid_t uid) const override
    {
        std::lock_guard lock(m_mutex);
        return m_users.contains(uid);
    }

private:
    mutable std::mutex m_mutex;
    std::set<uid_t> m_users;
};

} // namespace vantrel

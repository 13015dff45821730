#pragma once

#include "platform/authorization/admin_authority.h"

#include <QList>

namespace vantrel {

// Answers every check with `authorized` and records what it was asked.
class FakeAdminAuthority final : public AdminAuthority
{
public:
    explicit FakeAdminAuthority(bool authorized)
        : m_authorized(authorized)
    { }

    QCoro::Task<bool> checkAuthorization(QString actionId, AuthorizationSubject subject) override
    {
        m_checks.append({actionId, subject});
        co_return m_authorized;
    }

    struct Check
    {
        QString actionId;
        AuthorizationSubject subject;
    };
    const QList<Check>& checks() const { return m_checks; }

private:
    bool m_authorized;
    QList<Check> m_checks;
};

} // namespace vantrel

#pragma once

#include "platform/authorization/admin_authority.h"

#include "core/kit/one_shot.h"

#include <QList>

#include <memory>

namespace vantrel {

// Answers every check with `authorized` and records what it was asked. A check that may prompt waits, like
// polkit's, until `answerPrompts` when `holdsPrompts` is set.
class FakeAdminAuthority final : public AdminAuthority
{
public:
    explicit FakeAdminAuthority(bool authorized)
        : m_authorized(authorized)
    { }

    QCoro::Task<bool> checkAuthorization(
        QString actionId, AuthorizationSubject subject, AuthorizationPrompt prompt) override
    {
        m_checks.append({actionId, subject, prompt});
        if (prompt == AuthorizationPrompt::allowed && m_holdsPrompts) {
            auto answer = std::make_shared<OneShot<bool>>();
            m_openPrompts.append(answer);
            co_return co_await *answer;
        }
        co_return m_authorized;
    }

    void setAuthorized(bool authorized) { m_authorized = authorized; }
    void setHoldsPrompts(bool holds) { m_holdsPrompts = holds; }
    // Answers every prompt still open; false when none was.
    bool answerPrompts(bool granted)
    {
        const auto open = std::exchange(m_openPrompts, {});
        for (const auto& prompt : open)
            prompt->set(granted);
        return !open.isEmpty();
    }

    struct Check
    {
        QString actionId;
        AuthorizationSubject subject;
        AuthorizationPrompt prompt = AuthorizationPrompt::never;
    };
    const QList<Check>& checks() const { return m_checks; }

private:
    bool m_authorized;
    bool m_holdsPrompts = false;
    QList<Check> m_checks;
    QList<std::shared_ptr<OneShot<bool>>> m_openPrompts;
};

} // namespace vantrel

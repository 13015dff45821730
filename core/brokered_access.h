#pragma once

#include "core/agent_messages.h"

#include <QDateTime>
#include <QString>

namespace vantrel {

// A token broker's answer: an access token with its expiry, no session at the source, or no answer.
class BrokeredAccess final
{
public:
    enum class Kind { token, unlinked, unavailable };

    static BrokeredAccess token(QString accessToken, QDateTime expiresAt);
    static BrokeredAccess unlinked() { return BrokeredAccess(Kind::unlinked); }
    static BrokeredAccess unavailable() { return BrokeredAccess(Kind::unavailable); }
    // `token` only when the reply says so and carries both the token and its expiry; otherwise `unlinked`.
    static BrokeredAccess fromReply(const AgentAccessReply& reply);

    Kind kind() const { return m_kind; }
    // Empty unless `kind()` is `token`.
    const QString& accessToken() const { return m_accessToken; }
    const QDateTime& expiresAt() const { return m_expiresAt; }

    bool operator==(const BrokeredAccess&) const = default;

private:
    explicit BrokeredAccess(Kind kind)
        : m_kind(kind)
    { }

    Kind m_kind;
    QString m_accessToken;
    QDateTime m_expiresAt;
};

} // namespace vantrel

#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

namespace policy_values {
// The only policy type that takes part in evaluation; compared exactly.
inline const QString kAccessGate = QStringLiteral("access-gate");
inline const QString kDeny = QStringLiteral("deny");
inline const QString kAllow = QStringLiteral("allow");
} // namespace policy_values

// One rule of the organization: denies or allows a host pattern ("*", "*.domain" or one host name),
// possibly until `expiresAt` and possibly only for some managed users.
struct HostnamePolicy
{
    QString id;
    QString type = policy_values::kAccessGate;
    QString effect;
    QString pattern;
    // Internet date-time text, parsed only when the policy is evaluated.
    std::optional<QString> expiresAt;
    // Empty: not limited to users.
    QStringList managedUserIds;

    static HostnamePolicy fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    bool operator==(const HostnamePolicy&) const = default;
};

} // namespace vantrel

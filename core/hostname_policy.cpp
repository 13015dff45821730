/*
 * Converts one host rule between JSON and its struct, checking only that the required keys are
 * there and that values have the right JSON type. An unknown effect or an unreadable expiry text
 * therefore passes through as it stands.
 */
#include "core/hostname_policy.h"

#include "core/kit/json.h"

namespace vantrel {

namespace {

const QLatin1StringView kId("id");
const QLatin1StringView kType("type");
const QLatin1StringView kEffect("effect");
const QLatin1StringView kPattern("pattern");
const QLatin1StringView kExpiresAt("expiresAt");
const QLatin1StringView kManagedUserIds("managedUserIds");

} // namespace

HostnamePolicy HostnamePolicy::fromJson(const QJsonValue& value)
{
    const QJsonObject o = json::toObject(value);
    // The values fill the fields in declaration order, so reordering the struct means reordering
    // this list. An absent or null type becomes "access-gate".
    return {json::requireString(o, kId), json::optionalString(o, kType).value_or(policy_values::kAccessGate),
        json::requireString(o, kEffect), json::requireString(o, kPattern), json::optionalString(o, kExpiresAt),
        json::optionalStringList(o, kManagedUserIds).value_or(QStringList())};
}

QJsonObject HostnamePolicy::toJson() const
{
    QJsonObject o {{kId, id}, {kType, type}, {kEffect, effect}, {kPattern, pattern},
        {kManagedUserIds, json::fromStringList(managedUserIds)}};
    // Left out when unset, whereas an empty user list is still written as [].
    if (expiresAt)
        o.insert(kExpiresAt, *expiresAt);
    return o;
}

} // namespace vantrel

/*
 * Converts the messages between agent and daemon to and from JSON, and the fixed result names to
 * and from text. Both directions share the same key constants and the same tables of names, so
 * what one side writes the other looks up under the same spelling. Fields without a value are left
 * out on writing and read back through the optional helpers.
 */
#include "core/agent_messages.h"

#include "core/kit/json.h"
#include "core/message_coding.h"

namespace vantrel {

namespace {

constexpr QLatin1StringView kLinked("linked");
constexpr QLatin1StringView kExtensionVersion("extensionVersion");
constexpr QLatin1StringView kBlockedHostCount("blockedHostCount");
constexpr QLatin1StringView kTokens("tokens");
constexpr QLatin1StringView kState("state");
constexpr QLatin1StringView kAccessToken("accessToken");
constexpr QLatin1StringView kExpiresAt("expiresAt");

// One table serves parsing and writing alike. The size is part of the type, so a new state needs a
// new row and a higher count.
constexpr RawValues<AgentAccessReply::State, 2> kStates {{
    {AgentAccessReply::State::token, QLatin1StringView("token")},
    {AgentAccessReply::State::unlinked, QLatin1StringView("unlinked")},
}};

constexpr RawValues<SessionHandoffResult, 4> kHandoffResults {{
    {SessionHandoffResult::saved, QLatin1StringView("saved")},
    {SessionHandoffResult::alreadyLinked, QLatin1StringView("alreadyLinked")},
    {SessionHandoffResult::invalid, QLatin1StringView("invalid")},
    {SessionHandoffResult::failed, QLatin1StringView("failed")},
}};

} // namespace

AgentExtensionStatus AgentExtensionStatus::fromJson(const QJsonValue& value)
{
    const QJsonObject o = json::toObject(value);
    // The values are given by position, so their order must follow the order in which the struct
    // declares its members.
    return {json::requireBool(o, kLinked), json::requireString(o, kExtensionVersion),
        json::optionalInteger(o, kBlockedHostCount)};
}

QJsonObject AgentExtensionStatus::toJson() const
{
    QJsonObject o {{kLinked, linked}, {kExtensionVersion, extensionVersion}};
    // This asks whether there is a count, not whether it is above zero: a count of 0 is written,
    // an absent one leaves the key out.
    if (blockedHostCount)
        o.insert(kBlockedHostCount, *blockedHostCount);
    return o;
}

AgentSessionHandoff AgentSessionHandoff::fromJson(const QJsonValue& value)
{
    // The tokens sit one level down, as an object under their own key, and DeviceTokens does its
    // own reading of it.
    return {DeviceTokens::fromJson(json::requireObject(json::toObject(value), kTokens))};
}

QJsonObject AgentSessionHandoff::toJson() const
{
    return {{kTokens, tokens.toJson()}};
}

AgentAccessReply AgentAccessReply::fromJson(const QJsonValue& value)
{
    const QJsonObject o = json::toObject(value);
    return {
        requireRawValue(kStates, o, kState), json::optionalString(o, kAccessToken), json::optionalDate(o, kExpiresAt)};
}

QJsonObject AgentAccessReply::toJson() const
{
    QJsonObject o {{kState, rawValueOf(kStates, state)}};
    if (accessToken)
        o.insert(kAccessToken, *accessToken);
    // The date is written by encodeDate and read by json::optionalDate, so the two must keep to
    // the same format.
    if (expiresAt)
        o.insert(kExpiresAt, encodeDate(*expiresAt));
    return o;
}

std::optional<SessionHandoffResult> parseSessionHandoffResult(QStringView text)
{
    // The result is optional, so callers have to handle text that names no result.
    return caseOf(kHandoffResults, text);
}

QString toText(SessionHandoffResult result)
{
    return rawValueOf(kHandoffResults, result);
}

} // namespace vantrel

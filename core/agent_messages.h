#pragma once

#include "core/device_tokens.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Documents that the agent and the daemon exchange over the local service.
namespace vantrel {

struct AgentExtensionStatus
{
    // The daemon holds a session whose access token is not empty.
    bool linked = false;
    QString extensionVersion;
    // Blocked domains after the daemon's last policy pull; none before the first one in its process.
    std::optional<qint64> blockedHostCount;

    static AgentExtensionStatus fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const AgentExtensionStatus&) const = default;
};

struct AgentSessionHandoff
{
    DeviceTokens tokens;

    static AgentSessionHandoff fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const AgentSessionHandoff&) const = default;
};

struct AgentAccessReply
{
    enum class State { token, unlinked };

    State state = State::unlinked;
    // Present with `State::token`.
    std::optional<QString> accessToken;
    std::optional<QDateTime> expiresAt;

    static AgentAccessReply fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const AgentAccessReply&) const = default;
};

// The plain text with which the daemon answers a session hand-off.
enum class SessionHandoffResult { saved, alreadyLinked, invalid, failed };

// Exactly "saved", "alreadyLinked", "invalid" or "failed", compared case-sensitively; none for any other text.
std::optional<SessionHandoffResult> parseSessionHandoffResult(QStringView text);
QString toText(SessionHandoffResult result);

} // namespace vantrel

#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The managed-enrollment request that the agent sends to the daemon, and the daemon's reply.
namespace vantrel {

struct ManagedEnrollRequest
{
    QString enrollmentToken;
    QString os;
    QString extensionVersion;
    std::optional<QString> userName;
    std::optional<QString> userFullName;
    std::optional<QString> userEmail;
    std::optional<QString> externalUserId;
    std::optional<QString> internalUserId;

    static ManagedEnrollRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const ManagedEnrollRequest&) const = default;
};

struct AgentEnrollReply
{
    enum class Outcome { enrolled, alreadyEnrolled, failed };

    Outcome outcome = Outcome::failed;
    // The service's error code, or the daemon's own "bad_request" or "storage".
    std::optional<QString> code;
    std::optional<QString> message;
    // Repeating the request later may succeed; false for every outcome but a failure.
    bool transient = false;

    static AgentEnrollReply fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const AgentEnrollReply&) const = default;
};

} // namespace vantrel

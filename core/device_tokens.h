#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vantrel {

struct DeviceTokens
{
    QString accessToken;
    // Empty for a brokered access token, which this process cannot refresh and never stores.
    QString refreshToken;
    QDateTime accessExpiresAt;

    static DeviceTokens fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const DeviceTokens&) const = default;
};

struct StoredDeviceSession
{
    std::optional<DeviceTokens> tokens;
    // The link was found revoked and the agent has not yet taken note of it.
    bool revoked = false;

    bool isEmpty() const { return !tokens && !revoked; }

    static StoredDeviceSession fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const StoredDeviceSession&) const = default;
};

} // namespace vantrel

/*
 * Converts the token pair and the stored session to and from JSON, with the same key constants in
 * both directions so that what is written can be read back.
 */
#include "core/device_tokens.h"

#include "core/kit/json.h"
#include "core/message_coding.h"

namespace vantrel {

namespace {

constexpr QLatin1StringView kAccessToken("accessToken");
constexpr QLatin1StringView kRefreshToken("refreshToken");
constexpr QLatin1StringView kAccessExpiresAt("accessExpiresAt");
constexpr QLatin1StringView kTokens("tokens");
constexpr QLatin1StringView kRevoked("revoked");

} // namespace

DeviceTokens DeviceTokens::fromJson(const QJsonValue& value)
{
    const QJsonObject o = json::toObject(value);
    return {json::requireString(o, kAccessToken), json::requireString(o, kRefreshToken),
        json::requireDate(o, kAccessExpiresAt)};
}

QJsonObject DeviceTokens::toJson() const
{
    return {
        {kAccessToken, accessToken}, {kRefreshToken, refreshToken}, {kAccessExpiresAt, encodeDate(accessExpiresAt)}};
}

StoredDeviceSession StoredDeviceSession::fromJson(const QJsonValue& value)
{
    const QJsonObject o = json::toObject(value);
    std::optional<DeviceTokens> tokens;
    // A session without tokens is valid, so this key may be missing.
    if (const auto v = json::optionalValue(o, kTokens))
        tokens = DeviceTokens::fromJson(*v);
    return {tokens, json::requireBool(o, kRevoked)};
}

QJsonObject StoredDeviceSession::toJson() const
{
    // The mark is written even when false because fromJson requires it. Without tokens their key
    // is left out, so a revoked session becomes {"revoked":true}.
    QJsonObject o {{kRevoked, revoked}};
    if (tokens)
        o.insert(kTokens, tokens->toJson());
    return o;
}

} // namespace vantrel

/*
 * Answers the token route by choosing a grant from the body's "grant_type": a refresh is handled
 * here, a device code is passed to deviceCodeGrant. Both work on the same state, which holds a
 * single current token pair.
 */
#include "tools/device_service_emulator/endpoints.h"

namespace vantrel::emulator {

namespace {

EmulatorReply tokenReply(const IssuedTokens& tokens)
{
    return EmulatorReply::data(QJsonObject {
        {QStringLiteral("access_token"), tokens.accessToken},
        {QStringLiteral("refresh_token"), tokens.refreshToken},
        {QStringLiteral("expires_in"), tokens.expiresIn},
    });
}

// The refresh-token grant rotates both tokens: the old refresh token is refused from then on.
EmulatorReply refreshGrant(const QJsonObject& body, EmulatorState& state)
{
    const QString refreshToken = body.value(QStringLiteral("refresh_token")).toString();
    // A missing or non-string token reads as empty. The empty check refuses it even before the
    // first issue, when the stored refresh token is empty as well.
    if (refreshToken.isEmpty() || refreshToken != state.currentTokens().refreshToken)
        return EmulatorReply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Invalid refresh token."),
            QStringLiteral("refresh_invalid"));
    // Issuing comes after the comparison, so a refused refresh does not end the current session.
    return tokenReply(state.issueTokens());
}

} // namespace

void addTokenEndpoints(Routes& routes)
{
    routes.insert(
        {"POST", QStringLiteral("/api/device-auth/token")}, [](const ReceivedRequest& request, EmulatorState& state) {
            const QJsonObject body = request.jsonBody();
            const QString grant = body.value(QStringLiteral("grant_type")).toString();
            // A body that is not JSON has an empty grant type, matches neither name and gets the
            // 400 below.
            if (grant == QLatin1String("refresh_token"))
                return refreshGrant(body, state);
            if (grant == QLatin1String("urn:ietf:params:oauth:grant-type:device_code"))
                return deviceCodeGrant(body, state);
            return EmulatorReply::error(
                400, QStringLiteral("unsupported_grant_type"), QStringLiteral("Unsupported grant type."));
        });
}

} // namespace vantrel::emulator

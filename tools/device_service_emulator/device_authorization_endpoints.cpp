/*
 * Plays the service's side of the device-authorization flow: one route hands out a pair of codes,
 * and deviceCodeGrant turns an approved device code into tokens once. Both work on the grants kept
 * in the emulator's state, where the approved and expired flags decide what the next poll gets.
 */
#include "tools/device_service_emulator/endpoints.h"

namespace vantrel::emulator {

namespace {

// The device flow reports "keep polling" as an error with status 400, so a client has to tell it
// from a final refusal by the code.
EmulatorReply pendingError(const QString& code, const QString& message)
{
    return EmulatorReply::error(400, code, message);
}

} // namespace

EmulatorReply deviceCodeGrant(const QJsonObject& body, EmulatorState& state)
{
    DeviceAuthorizationState& authorizations = state.deviceAuthorization;
    DeviceAuthorizationState::Grant* grant = authorizations.find(body.value(QStringLiteral("device_code")).toString());
    // A redeemed code is answered just like an unknown one, so repeating a successful poll gives
    // no second pair of tokens.
    if (!grant || grant->redeemed)
        return EmulatorReply::error(400, QStringLiteral("invalid_grant"), QStringLiteral("Unknown device code."));
    // Expiry is tested before approval, so a grant with both flags set gives no tokens.
    if (grant->expired)
        return EmulatorReply::error(400, QStringLiteral("expired_token"), QStringLiteral("The device code expired."));
    if (!grant->approved) {
        // The count is shared by all grants and is spent only by polls of pending ones: at 2, the
        // next two such polls get "slow_down" and the third "authorization_pending".
        if (authorizations.slowDownAnswers > 0) {
            --authorizations.slowDownAnswers;
            return pendingError(QStringLiteral("slow_down"), QStringLiteral("Polling too fast."));
        }
        return pendingError(QStringLiteral("authorization_pending"), QStringLiteral("Waiting for approval."));
    }
    grant->redeemed = true;
    // Issuing replaces the state's current tokens, so an access token handed out earlier is
    // refused from here on.
    const IssuedTokens tokens = state.issueTokens();
    return EmulatorReply::data(QJsonObject {
        {QStringLiteral("access_token"), tokens.accessToken},
        {QStringLiteral("refresh_token"), tokens.refreshToken},
        {QStringLiteral("expires_in"), tokens.expiresIn},
    });
}

void addDeviceAuthorizationEndpoints(Routes& routes)
{
    routes.insert(
        {"POST", QStringLiteral("/api/device-auth/authorize")}, [](const ReceivedRequest&, EmulatorState& state) {
            DeviceAuthorizationState& authorizations = state.deviceAuthorization;
            // Numbers follow the size of the list: the first grant is "device-code-1" with
            // "USER-0001". They stay unique as long as no grant is removed.
            const qsizetype number = authorizations.grants.size() + 1;
            authorizations.grants.append({QStringLiteral("device-code-%1").arg(number),
                QStringLiteral("USER-%1").arg(number, 4, 10, QLatin1Char('0')), authorizations.approvesOnIssue});
            // The lifetime and interval are only told to the client; deviceCodeGrant goes by the
            // flags and measures no time.
            return EmulatorReply::data(QJsonObject {
                {QStringLiteral("device_code"), authorizations.grants.last().deviceCode},
                {QStringLiteral("user_code"), authorizations.grants.last().userCode},
                {QStringLiteral("verification_uri"), QStringLiteral("https://app.vantrel.ai/link")},
                {QStringLiteral("expires_in"), authorizations.expiresIn},
                {QStringLiteral("interval"), authorizations.interval},
            });
        });
}

} // namespace vantrel::emulator

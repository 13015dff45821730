/*
 * Trades the organization's enrollment token for a new token pair in one POST route. The fields
 * are checked first (400), then the token (401), and only then is a pair issued, so a refused
 * request leaves the current session working.
 */
#include "tools/device_service_emulator/endpoints.h"

namespace vantrel::emulator {

namespace {

// Managed enrollment: the organization's enrollment token buys a device session, like a completed link.
EmulatorReply enroll(const ReceivedRequest& request, EmulatorState& state)
{
    const QJsonObject body = request.jsonBody();
    // Only the type is checked, so an empty string passes here.
    for (const char* key : {"enrollmentToken", "browser", "os", "extensionVersion"}) {
        if (!body.value(QLatin1String(key)).isString())
            return EmulatorReply::error(
                400, QStringLiteral("bad_request"), QStringLiteral("Missing %1.").arg(QLatin1String(key)));
    }
    // Without the empty check, an unset token would match an empty one in the request and enroll
    // it.
    if (state.enrollmentToken.isEmpty()
        || body.value(QStringLiteral("enrollmentToken")).toString() != state.enrollmentToken)
        return EmulatorReply::error(
            401, QStringLiteral("invalid_enrollment_token"), QStringLiteral("The enrollment token is not valid."));
    const IssuedTokens tokens = state.issueTokens();
    return EmulatorReply::data(QJsonObject {
        {QStringLiteral("access_token"), tokens.accessToken},
        {QStringLiteral("refresh_token"), tokens.refreshToken},
        {QStringLiteral("expires_in"), tokens.expiresIn},
    });
}

} // namespace

void addProvisioningEndpoints(Routes& routes)
{
    routes.insert({"POST", QStringLiteral("/api/provisioning/enroll")}, enroll);
}

} // namespace vantrel::emulator

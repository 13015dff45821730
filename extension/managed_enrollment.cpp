/*
 * Trades an enrollment token for device tokens and saves them. enrollIfUnlinked drives it: it
 * builds the body, posts it, has the payload checked, turns the lifetime into an expiry time and
 * stores the result. A failed exchange ends up in the shared reply, not as an exception to the
 * caller.
 */
#include "extension/managed_enrollment.h"

#include "core/device_session_store.h"
#include "core/kit/json.h"

#include <QTextBoundaryFinder>

namespace vantrel {

namespace {

const QString kEnrollPath = QStringLiteral("/api/provisioning/enroll");
constexpr qint64 kMaxLifetimeSeconds = 366LL * 24 * 60 * 60;

QString firstCharacters(const QString& text, int count)
{
    // Boundaries come at the end of each grapheme, so a character made of several code units is
    // never split. For "abcde" and 3 they are 1, 2 and 3, and the first 3 units are kept; a
    // shorter text reaches no third boundary and is returned whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (graphemes.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(graphemes.position());
    }
    return text;
}

void insertPresent(DeviceAPIClient::Body& body, const QString& key, const std::optional<QString>& value)
{
    if (value && !value->isEmpty())
        body.insert(key, *value);
}

} // namespace

DeviceAPIClient::Body makeEnrollBody(const ManagedEnrollRequest& request)
{
    DeviceAPIClient::Body body;
    body.insert(QStringLiteral("enrollmentToken"), request.enrollmentToken);
    body.insert(QStringLiteral("browser"), QStringLiteral("macos"));
    body.insert(QStringLiteral("os"), firstCharacters(request.os, 64));
    body.insert(QStringLiteral("extensionVersion"), firstCharacters(request.extensionVersion, 32));
    insertPresent(body, QStringLiteral("userName"), request.userName);
    insertPresent(body, QStringLiteral("userFullName"), request.userFullName);
    insertPresent(body, QStringLiteral("userEmail"), request.userEmail);
    insertPresent(body, QStringLiteral("externalUserId"), request.externalUserId);
    insertPresent(body, QStringLiteral("internalUserId"), request.internalUserId);
    return body;
}

QCoro::Task<DeviceTokenPayload> postProvisioningEnroll(DeviceAPIClient::Body body)
{
    DeviceTokenPayload payload = co_await DeviceAPIClient::postForTokens(kEnrollPath, body, false);
    if (payload.accessToken.isEmpty() || payload.refreshToken.isEmpty())
        throw json::DecodeError(QStringLiteral("enrollment reply without tokens"));
    // The upper limit is 366 days, or 31622400 seconds. Throwing here keeps tokens with such a
    // lifetime from being saved.
    if (payload.expiresIn < 1 || payload.expiresIn > kMaxLifetimeSeconds)
        throw json::DecodeError(QStringLiteral("enrollment reply with an unusable lifetime"));
    co_return payload;
}

QCoro::Task<> enrollIfUnlinked(ManagedEnrollRequest request, std::shared_ptr<AgentEnrollReply> reply, Clock* clock)
{
    // Returning here leaves the reply as the caller set it.
    if (DeviceSessionStore::currentTokens())
        co_return;
    DeviceTokenPayload payload;
    try {
        payload = co_await postProvisioningEnroll(makeEnrollBody(request));
    } catch (...) {
        *reply = enrollErrorReply(std::current_exception());
        co_return;
    }
    // The payload gives a lifetime in seconds, while the tokens carry a point in time: 3600
    // received at 12:00 becomes 13:00.
    const DeviceTokens tokens {payload.accessToken, payload.refreshToken, clock->now().addSecs(payload.expiresIn)};
    if (DeviceSessionStore::saveTokens(tokens))
        *reply = AgentEnrollReply {AgentEnrollReply::Outcome::enrolled, std::nullopt, std::nullopt, false};
    else
        *reply = AgentEnrollReply {AgentEnrollReply::Outcome::failed, QStringLiteral("storage"), std::nullopt, false};
}

AgentEnrollReply enrollErrorReply(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DeviceAPIError& failure) {
        // Only this kind passes on a code and a description; the others leave both out and tell
        // just whether the failure is transient.
        if (failure.kind() == DeviceAPIError::Case::api)
            return {AgentEnrollReply::Outcome::failed, failure.code(), failure.description(), false};
        return {AgentEnrollReply::Outcome::failed, std::nullopt, std::nullopt, isTransientNetworkError(failure)};
    } catch (const std::exception& failure) {
        return {AgentEnrollReply::Outcome::failed, std::nullopt, std::nullopt, isTransientNetworkError(failure)};
    } catch (...) {
        return {AgentEnrollReply::Outcome::failed, std::nullopt, std::nullopt, false};
    }
}

} // namespace vantrel

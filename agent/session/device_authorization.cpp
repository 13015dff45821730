/*
 * Links this computer through the OAuth device grant: one request obtains the codes, then a loop
 * polls the token endpoint until tokens arrive or an error ends it. A single poll turns the two
 * pending answers into a value and lets other failures through as exceptions. The loop sorts what
 * it gets: pending answers and transient failures lead to a wait and another poll, cancellation is
 * raised in one uniform form, and the rest is rethrown.
 */
#include "agent/session/device_authorization.h"

#include "agent/session/agent_version.h"
#include "agent/session/character_prefix.h"
#include "agent/session/device_label.h"
#include "agent/session/device_model_name.h"

#include <algorithm>
#include <exception>

namespace vantrel {

namespace {

constexpr qsizetype kMaxVersionLength = 32;
constexpr qsizetype kMaxLabelLength = 120;
constexpr std::chrono::seconds kAuthorizeTimeout {60};

const QString kAuthorizationPending = QStringLiteral("authorization_pending");
const QString kSlowDown = QStringLiteral("slow_down");

std::chrono::milliseconds toDuration(double seconds)
{
    return std::chrono::milliseconds(qRound64(seconds * 1000.0));
}

// Cancellation can come from the API layer or from the transport, each with its own exception
// type. Both are recognised here so that callers of the loop see a single form.
bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceAPIError& error) {
        return error.kind() == DeviceAPIError::Case::cancelled;
    } catch (const TransportError& error) {
        return error.kind() == TransportError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

// The failure is rethrown only to reach its type; anything not derived from std::exception counts
// as permanent.
bool isTransient(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return isTransientNetworkError(error);
    } catch (...) {
        return false;
    }
}

} // namespace

DeviceAuthorizeResponse DeviceAuthorizeResponse::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value);
    return DeviceAuthorizeResponse {
        json::requireString(object, QLatin1StringView("device_code")),
        json::requireString(object, QLatin1StringView("user_code")),
        json::requireString(object, QLatin1StringView("verification_uri")),
        json::requireInteger(object, QLatin1StringView("expires_in")),
        json::requireInteger(object, QLatin1StringView("interval")),
    };
}

QJsonObject deviceAuthorizeBody(const QString& version, const QString& modelName, const QString& label)
{
    return QJsonObject {
        {QStringLiteral("browser"), QStringLiteral("macos")},
        {QStringLiteral("os"), modelName},
        {QStringLiteral("extensionVersion"),
            firstCharacters(version.isEmpty() ? QStringLiteral("1.0") : version, kMaxVersionLength)},
        {QStringLiteral("suggestedLabel"), firstCharacters(label, kMaxLabelLength)},
    };
}

namespace DeviceAPIClient {

QCoro::Task<DeviceAuthorizeResponse> authorizeDevice(CancelToken cancel)
{
    DeviceAPIRequest request = makeRequest("POST", QStringLiteral("/api/device-auth/authorize"));
    request.body = json::serialize(deviceAuthorizeBody(agentShortVersion(), deviceModelName(), deviceLabel()));
    request.timeout = kAuthorizeTimeout;
    co_return co_await send<DeviceAuthorizeResponse>(std::move(request), std::move(cancel));
}

QCoro::Task<ExchangeResult> exchangeDeviceCode(QString deviceCode, CancelToken cancel)
{
    const Body body {
        {QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code")},
        {QStringLiteral("device_code"), deviceCode},
    };
    std::exception_ptr failure;
    try {
        co_return co_await postForTokens(QStringLiteral("/api/device-auth/token"), body, false, std::move(cancel));
    } catch (const DeviceAPIError& error) {
        if (error.kind() == DeviceAPIError::Case::api
            && (error.code() == kAuthorizationPending || error.code() == kSlowDown))
            co_return PendingExchange {error.code()};
        failure = std::current_exception();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<DeviceTokenPayload> waitForDeviceToken(
    QString deviceCode, qint64 interval, CancelToken cancel, Clock* clock)
{
    // An interval of 0 or less becomes one second, so the loop cannot poll without a pause.
    double current = interval < 1 ? 1.0 : double(interval);
    for (;;) {
        // Checked before each poll, so a token that is already cancelled sends no request.
        if (cancel.isCancelled())
            throw DeviceAPIError::cancelled();

        std::exception_ptr failure;
        try {
            const ExchangeResult result = co_await exchangeDeviceCode(deviceCode, cancel);
            if (const auto* tokens = std::get_if<DeviceTokenPayload>(&result))
                co_return *tokens;
            // With an interval of 5, the answers pending, slow_down, pending lead to waits of 5,
            // 10 and 10 seconds.
            const double wait
                = std::max(1.0, current) + (std::get<PendingExchange>(result).code == kSlowDown ? 5.0 : 0.0);
            // A false result is taken as cancellation. The throw lands in the handler below and
            // leaves the loop through the cancellation check after it.
            if (!co_await clock->sleep(toDuration(wait), cancel))
                throw DeviceAPIError::cancelled();
            // Every "slow_down" lengthens all later waits.
            current = wait;
            continue;
        } catch (...) {
            // A handler may not contain co_await, so the failure is only stored here and judged
            // after the handler, where the loop can sleep.
            failure = std::current_exception();
        }

        // Must come before the transient test: a cancelled request can look like a network
        // failure, and the loop would otherwise wait for another try.
        if (cancel.isCancelled() || isCancellation(failure))
            throw DeviceAPIError::cancelled();
        if (!isTransient(failure))
            std::rethrow_exception(failure);
        if (!co_await clock->sleep(toDuration(current), cancel))
            throw DeviceAPIError::cancelled();
    }
}

} // namespace DeviceAPIClient

} // namespace vantrel

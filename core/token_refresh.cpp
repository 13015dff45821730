#include "core/token_refresh.h"

#include "core/device_session_store.h"
#include "core/hostname_policy.h"
#include "core/lock_folder.h"
#include "core/shared_suite.h"
#include "platform/file_lock/file_lock.h"

namespace vantrel {

bool clearsEnrollmentAfterRetry(const std::optional<QString>& reason)
{
    return reason != QStringLiteral("token_expired");
}

namespace DeviceAPIClient {

namespace {

const QString kRefreshLockName = QStringLiteral("token-refresh.lock");
const QString kTokenPath = QStringLiteral("/api/device-auth/token");
const QString kGrantTypeKey = QStringLiteral("grant_type");
const QString kRefreshTokenKey = QStringLiteral("refresh_token");
const QString kRefreshTokenGrant = QStringLiteral("refresh_token");
constexpr qint64 kRenewalMarginMs = 120'000;

// Fresh means the expiry lies more than 120 s ahead; an unset expiry is due.
bool isDue(const DeviceTokens& tokens, const QDateTime& now)
{
    return now.msecsTo(tokens.accessExpiresAt) <= kRenewalMarginMs;
}

QCoro::Task<> lockedRefresh(std::optional<QString> rotatedFrom, Clock* clock)
{
    // Without a refresh token there is nothing to refresh, so the queue of the lock is not joined.
    const auto stored = DeviceSessionStore::loadStoredTokens();
    const auto cached = DeviceSessionStore::currentTokens();
    if (!stored && (!cached || cached->refreshToken.isEmpty()))
        co_return;
    QString folder = lockFolder();
    LockedBody body = [rotatedFrom, clock] { return refreshTokens(rotatedFrom, clock); };
    co_await withFileLock(std::move(folder), kRefreshLockName, std::move(body), clock);
}

// Through the broker when one is installed, else with the refresh grant under the lock. The agent's hand-off
// holds that lock while it gives the session to the daemon: a caller that waited for it behind one finds the
// session gone and a broker installed, which then answers.
QCoro::Task<> renewToken(std::optional<QString> rotatedFrom, Clock* clock)
{
    if (!DeviceSessionStore::currentTokenBroker())
        co_await lockedRefresh(rotatedFrom, clock);
    if (DeviceSessionStore::currentTokenBroker())
        co_await brokerAccess(rotatedFrom, clock);
}

// The error when it is an "unauthorized" error envelope.
std::optional<DeviceAPIError> unauthorizedError(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceAPIError& error) {
        if (error.isUnauthorized())
            return error;
    } catch (...) { }
    return std::nullopt;
}

bool endsTheLink(UnauthorizedReason reason)
{
    return reason == UnauthorizedReason::deviceRevoked || reason == UnauthorizedReason::refreshInvalid
        || reason == UnauthorizedReason::accountDeleted;
}

void writeEmptyPolicies()
{
    const auto suite = openSharedSuite();
    writeSharedJSONArray(QList<HostnamePolicy> {}, suite_keys::kPoliciesJSON, suite.get());
}

} // namespace

QCoro::Task<> ensureFreshToken(Clock* clock)
{
    co_await renewToken(std::nullopt, clock);
}

QCoro::Task<> refreshTokens(std::optional<QString> rotatedFrom, Clock* clock)
{
    const auto tokens = DeviceSessionStore::reloadTokens();
    if (!tokens || tokens->refreshToken.isEmpty())
        co_return;
    if (rotatedFrom ? tokens->accessToken != *rotatedFrom : !isDue(*tokens, clock->now()))
        co_return;

    // GCC 12 miscompiles an initializer list inside a coroutine; the body is filled step by step.
    Body request;
    request.insert(kGrantTypeKey, kRefreshTokenGrant);
    request.insert(kRefreshTokenKey, tokens->refreshToken);
    bool refused = false;
    try {
        const DeviceTokenPayload payload = co_await postForTokens(kTokenPath, request, false);
        DeviceSessionStore::saveTokens(
            DeviceTokens {payload.accessToken, payload.refreshToken, clock->now().addSecs(payload.expiresIn)});
        co_return;
    } catch (const DeviceAPIError& error) {
        refused = error.isUnauthorized();
    } catch (...) {
        // Transport, decoding and other failures leave the stored tokens as they are.
    }
    if (refused)
        co_await clearEnrollment();
}

QCoro::Task<> brokerAccess(std::optional<QString> rotatedFrom, Clock* clock)
{
    if (!rotatedFrom) {
        const auto tokens = DeviceSessionStore::currentTokens();
        if (tokens && tokens->refreshToken.isEmpty() && !isDue(*tokens, clock->now()))
            co_return;
    }
    const auto broker = DeviceSessionStore::currentTokenBroker();
    if (!broker)
        co_return;
    const BrokeredAccess answer = co_await broker->accessToken(rotatedFrom);
    switch (answer.kind()) {
    case BrokeredAccess::Kind::token:
        DeviceSessionStore::updateTokens(answer.accessToken(), answer.expiresAt());
        break;
    case BrokeredAccess::Kind::unlinked:
        DeviceSessionStore::dropBrokerTokens();
        DeviceSessionStore::markRevoked();
        break;
    case BrokeredAccess::Kind::unavailable:
        break;
    }
}

QCoro::Task<> clearEnrollment()
{
    const auto broker = DeviceSessionStore::currentTokenBroker();
    if (broker)
        DeviceSessionStore::dropBrokerTokens();
    else
        DeviceSessionStore::clearTokens();
    DeviceSessionStore::markRevoked();
    writeEmptyPolicies();
    if (broker)
        co_await broker->unlink();
}

namespace detail {

std::optional<QString> usedToken()
{
    const auto tokens = DeviceSessionStore::currentTokens();
    return tokens ? std::optional(tokens->accessToken) : std::nullopt;
}

QCoro::Task<Outcome> renewAfterFirstFailure(std::exception_ptr failure, std::optional<QString> used, Clock* clock)
{
    const auto unauthorized = unauthorizedError(failure);
    if (!unauthorized)
        co_return Outcome {failure};
    if (endsTheLink(unauthorizedReason(unauthorized->reason().value_or(QString())))) {
        co_await clearEnrollment();
        co_return Outcome {std::make_exception_ptr(DeviceAPIError::deviceRevoked())};
    }
    co_await renewToken(used, clock);
    const auto renewed = DeviceSessionStore::currentTokens();
    if (!renewed)
        co_return Outcome {std::make_exception_ptr(DeviceAPIError::deviceRevoked())};
    if (renewed->accessToken == used)
        co_return Outcome {failure};
    co_return Outcome {};
}

QCoro::Task<Outcome> settleSecondFailure(std::exception_ptr failure)
{
    const auto unauthorized = unauthorizedError(failure);
    if (unauthorized && clearsEnrollmentAfterRetry(unauthorized->reason())) {
        co_await clearEnrollment();
        co_return Outcome {std::make_exception_ptr(DeviceAPIError::deviceRevoked())};
    }
    co_return Outcome {failure};
}

} // namespace detail

QCoro::Task<> authorizedPost(QString path, Body body, CancelToken cancel, Clock* clock)
{
    std::function<QCoro::Task<>()> send = [path, body, cancel] { return post(path, body, true, cancel); };
    co_await detail::authorizedCall<void>(std::move(send), clock);
}

} // namespace DeviceAPIClient

} // namespace vantrel

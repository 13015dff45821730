#pragma once

#include "core/device_api_client.h"
#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"

#include <QString>

#include <qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace vantrel {

// "unauthorized" on the repeated request clears the enrollment unless the token had merely expired.
bool clearsEnrollmentAfterRetry(const std::optional<QString>& reason);

namespace DeviceAPIClient {

// Renews a due access token: through the token broker when one is installed, otherwise with the
// refresh-token grant under "token-refresh.lock". Never raises.
QCoro::Task<> ensureFreshToken(Clock* clock = &Clock::system());

// The refresh-token grant, to be run under "token-refresh.lock". Decides from freshly read tokens:
// with `rotatedFrom`, refreshes only while that is still the stored access token; without, only when
// the token is due. A refusal with code "unauthorized" clears the enrollment; any other failure changes
// nothing. Takes no cancellation: once sent, the service may already have rotated the tokens, so the
// reply must be awaited and saved. Never raises.
QCoro::Task<> refreshTokens(std::optional<QString> rotatedFrom, Clock* clock = &Clock::system());

// Asks the installed token broker for an access token, unless a fresh brokered one is cached and no
// rotation is asked for. Never raises.
QCoro::Task<> brokerAccess(std::optional<QString> rotatedFrom, Clock* clock = &Clock::system());

// Gives up the link: drops the tokens, marks the session revoked, empties "policiesJSON" in the
// app-group suite and, with a broker, tells it to unlink. Never raises.
QCoro::Task<> clearEnrollment();

namespace detail {

std::optional<QString> usedToken();
// The error that an authorized call raises; none lets the request go again.
struct Outcome
{
    std::exception_ptr raise;
};

// After the first failure: renews the token, or decides the error to raise.
QCoro::Task<Outcome> renewAfterFirstFailure(std::exception_ptr failure, std::optional<QString> usedToken, Clock* clock);
// After the second failure: the error to raise, having cleared the enrollment where the answer says so.
QCoro::Task<Outcome> settleSecondFailure(std::exception_ptr failure);

// One authorized request, sent at most twice with at most one renewal in between. `send` builds the
// request afresh each time, so the second carries the renewed token.
template <typename T> QCoro::Task<T> authorizedCall(std::function<QCoro::Task<T>()> send, Clock* clock)
{
    co_await ensureFreshToken(clock);
    const std::optional<QString> used = usedToken();
    std::exception_ptr failure;
    try {
        co_return co_await send();
    } catch (...) {
        failure = std::current_exception();
    }
    if (const Outcome outcome = co_await renewAfterFirstFailure(failure, used, clock); outcome.raise)
        std::rethrow_exception(outcome.raise);
    try {
        co_return co_await send();
    } catch (...) {
        failure = std::current_exception();
    }
    const Outcome settled = co_await settleSecondFailure(failure);
    std::rethrow_exception(settled.raise);
}

} // namespace detail

// An authorized GET that keeps the token fresh and handles "unauthorized" answers; raises what the
// request raises, or `deviceRevoked` once the link is found gone. `cancel` stops the requests, never
// a token refresh already sent.
template <typename T>
QCoro::Task<T> authorizedGet(QString path, CancelToken cancel = {}, Clock* clock = &Clock::system())
{
    std::function<QCoro::Task<T>()> send = [path, cancel] { return get<T>(path, true, cancel); };
    co_return co_await detail::authorizedCall<T>(std::move(send), clock);
}

QCoro::Task<> authorizedPost(QString path, Body body, CancelToken cancel = {}, Clock* clock = &Clock::system());

} // namespace DeviceAPIClient

} // namespace vantrel

/*
 * Wraps another tunnel session: each call goes to the inner session and its result comes back
 * unchanged. Where the result can tell whether the daemon answered, the method notes the time
 * before it forwards, then hands the outcome and that start time to the callback through `record`.
 * An error of any kind but unreachable still counts as an answer. Nothing is added up here; that
 * is left to the callback.
 */
#include "tools/soak/counting_tunnel_provider_session.h"

#include "core/kit/clock.h"

namespace vantrel::soak {

namespace {

bool isAnswer(const std::optional<TunnelControlError>& error)
{
    return !error || error->kind != TunnelControlError::Kind::unreachable;
}

std::chrono::milliseconds now()
{
    return Clock::system().elapsed();
}

} // namespace

CountingTunnelProviderSession::CountingTunnelProviderSession(
    std::shared_ptr<TunnelProviderSession> inner, Outcome outcome)
    : m_inner(std::move(inner))
    , m_outcome(std::move(outcome))
{ }

// An empty `std::function` throws when called, so a wrapper made without a callback just forwards.
void CountingTunnelProviderSession::record(bool answered, std::chrono::milliseconds startedAt) const
{
    if (m_outcome)
        m_outcome(answered, startedAt);
}

QCoro::Task<std::variant<std::optional<VPNConfiguration>, TunnelControlError>>
CountingTunnelProviderSession::loadConfiguration()
{
    const auto startedAt = now();
    auto result = co_await m_inner->loadConfiguration();
    const auto* error = std::get_if<TunnelControlError>(&result);
    // A load that finds no configuration holds an empty optional, not an error, and so counts as
    // answered.
    record(!error || error->kind != TunnelControlError::Kind::unreachable, startedAt);
    co_return result;
}

QCoro::Task<std::optional<TunnelControlError>> CountingTunnelProviderSession::saveConfiguration(
    VPNConfiguration configuration)
{
    const auto startedAt = now();
    auto error = co_await m_inner->saveConfiguration(std::move(configuration));
    record(isAnswer(error), startedAt);
    co_return error;
}

QCoro::Task<bool> CountingTunnelProviderSession::removeConfiguration()
{
    const auto startedAt = now();
    const bool removed = co_await m_inner->removeConfiguration();
    // A plain bool carries no error kind, so each false counts as unanswered.
    record(removed, startedAt);
    co_return removed;
}

QCoro::Task<std::optional<TunnelControlError>> CountingTunnelProviderSession::startTunnel()
{
    const auto startedAt = now();
    auto error = co_await m_inner->startTunnel();
    record(isAnswer(error), startedAt);
    co_return error;
}

QCoro::Task<> CountingTunnelProviderSession::stopTunnel()
{
    // Nothing comes back that could tell an answer from silence, so nothing is recorded.
    co_await m_inner->stopTunnel();
}

QCoro::Task<std::optional<TunnelConnectionStatus>> CountingTunnelProviderSession::fetchStatus()
{
    const auto startedAt = now();
    const auto status = co_await m_inner->fetchStatus();
    record(status.has_value(), startedAt);
    co_return status;
}

QCoro::Task<std::optional<TunnelConnectionStatus>> CountingTunnelProviderSession::waitForStatusChange(
    TunnelConnectionStatus seen, std::chrono::milliseconds wait, CancelToken cancel)
{
    const auto startedAt = now();
    const auto status = co_await m_inner->waitForStatusChange(seen, wait, cancel);
    // Checked after the wait: a cancelled wait may end without a status, which would otherwise
    // count as a missing answer.
    if (!cancel.isCancelled())
        record(status.has_value(), startedAt);
    co_return status;
}

QCoro::Task<std::optional<QString>> CountingTunnelProviderSession::fetchLastDisconnectError()
{
    // No reason and no answer look alike: not counted.
    const auto error = co_await m_inner->fetchLastDisconnectError();
    co_return error;
}

QCoro::Task<std::variant<QByteArray, TunnelControlError>> CountingTunnelProviderSession::sendProviderMessage(
    QByteArray message)
{
    const auto startedAt = now();
    auto answer = co_await m_inner->sendProviderMessage(std::move(message));
    record(std::holds_alternative<QByteArray>(answer), startedAt);
    co_return answer;
}

} // namespace vantrel::soak

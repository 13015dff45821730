#pragma once

#include "agent/session/tunnel_provider_session.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vantrel::soak {

// The agent's tunnel control as it is, telling the outcome of each call: answered, or not (refused, timed
// out, the daemon gone). A status wait that its caller gave up counts as neither.
class CountingTunnelProviderSession final : public TunnelProviderSession
{
public:
    // `startedAt` is the call's start on the system clock's elapsed time.
    using Outcome = std::function<void(bool answered, std::chrono::milliseconds startedAt)>;

    CountingTunnelProviderSession(std::shared_ptr<TunnelProviderSession> inner, Outcome outcome);

    QCoro::Task<std::variant<std::optional<VPNConfiguration>, TunnelControlError>> loadConfiguration() override;
    QCoro::Task<std::optional<TunnelControlError>> saveConfiguration(VPNConfiguration configuration) override;
    QCoro::Task<bool> removeConfiguration() override;
    QCoro::Task<std::optional<TunnelControlError>> startTunnel() override;
    QCoro::Task<> stopTunnel() override;
    QCoro::Task<std::optional<TunnelConnectionStatus>> fetchStatus() override;
    QCoro::Task<std::optional<TunnelConnectionStatus>> waitForStatusChange(
        TunnelConnectionStatus seen, std::chrono::milliseconds wait, CancelToken cancel) override;
    QCoro::Task<std::optional<QString>> fetchLastDisconnectError() override;
    QCoro::Task<std::variant<QByteArray, TunnelControlError>> sendProviderMessage(QByteArray message) override;

private:
    void record(bool answered, std::chrono::milliseconds startedAt) const;

    std::shared_ptr<TunnelProviderSession> m_inner;
    Outcome m_outcome;
};

} // namespace vantrel::soak

#pragma once

#include "agent/session/tunnel_provider_session.h"
#include "core/kit/clock.h"
#include "platform/ipc/ipc_client.h"

#include <memory>

namespace vantrel {

// The daemon's tunnel-control calls over its own socket, served by root running the installed daemon.
class IpcTunnelProviderSession final : public TunnelProviderSession
{
public:
    // Configuration calls and the tunnel's start and stop wait for the daemon's work, status calls do not.
    static constexpr std::chrono::seconds kOperationTimeout {30};
    static constexpr std::chrono::seconds kQueryTimeout {4};

    IpcTunnelProviderSession(QString socketPath, IpcPeerRequirement daemonRequirement, Clock* clock = &Clock::system());

    // The runtime folder's tunnel-control socket and the installed daemon.
    static std::shared_ptr<IpcTunnelProviderSession> system();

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
    std::unique_ptr<IpcClient> m_client;
};

} // namespace vantrel

#pragma once

#include "core/kit/clock.h"
#include "extension/protection_guard.h"
#include "extension/provider_host.h"
#include "extension/status_change_waits.h"
#include "platform/authorization/admin_authority.h"
#include "platform/ipc/ipc_server.h"

#include <QObject>

#include <memory>

namespace vantrel {

// Serves the host's configuration and tunnel to the agent's tunnel manager over the daemon's local service.
class TunnelControlService final : public QObject
{
    Q_OBJECT

public:
    // A user's waiting status-change calls beyond this are answered at once with the current status. An agent
    // keeps one.
    static constexpr std::size_t kMaxWaitingCallsPerUser = 16;

    // `authority` decides who may save the configuration; none refuses every save. `guard` decides who may
    // stop the tunnel, remove the configuration or save one that leaves protection off or without its
    // connect-always rule; none refuses those. `clock` times the status-change waits.
    TunnelControlService(ProviderHost& host, std::shared_ptr<AdminAuthority> authority,
        std::shared_ptr<ProtectionGuard> guard, Clock* clock = &Clock::system());

    void registerMethods(IpcServer& server);
    // Serves the methods on a listener of its own at `socketPath`.
    bool listen(const QString& socketPath, IpcPeerRequirement clientRequirement);

private:
    QCoro::Task<> serveSave(IpcRequest request, IpcReply reply);
    QCoro::Task<> serveRemove(IpcRequest request, IpcReply reply);
    QCoro::Task<> serveStart(IpcReply reply);
    QCoro::Task<> serveStop(IpcRequest request, IpcReply reply);
    QCoro::Task<bool> mayLowerProtection(IpcPeer peer, QString call);
    void statusChanged(TunnelConnectionStatus status);

    ProviderHost& m_host;
    std::shared_ptr<AdminAuthority> m_authority;
    std::shared_ptr<ProtectionGuard> m_guard;
    std::unique_ptr<IpcServer> m_listener;
    StatusChangeWaits m_waitingForChange;
};

} // namespace vantrel

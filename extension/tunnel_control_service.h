#pragma once

#include "extension/provider_host.h"
#include "platform/authorization/admin_authority.h"
#include "platform/ipc/ipc_server.h"

#include <QObject>

#include <memory>
#include <vector>

namespace vantrel {

// Serves the host's configuration and tunnel to the agent's tunnel manager over the daemon's local service.
class TunnelControlService final : public QObject
{
    Q_OBJECT

public:
    // Waiting status-change calls beyond this are answered at once with the current status.
    static constexpr std::size_t kMaxWaitingCalls = 64;

    // `authority` decides who may save the configuration; none refuses every save.
    TunnelControlService(ProviderHost& host, std::shared_ptr<AdminAuthority> authority);

    void registerMethods(IpcServer& server);
    // Serves the methods on a listener of its own at `socketPath`.
    bool listen(const QString& socketPath, IpcPeerRequirement clientRequirement);

private:
    QCoro::Task<> serveSave(IpcRequest request, IpcReply reply);
    QCoro::Task<> serveRemove(IpcReply reply);
    QCoro::Task<> serveStart(IpcReply reply);
    QCoro::Task<> serveStop(IpcReply reply);
    void statusChanged(TunnelConnectionStatus status);

    ProviderHost& m_host;
    std::shared_ptr<AdminAuthority> m_authority;
    std::unique_ptr<IpcServer> m_listener;
    std::vector<std::unique_ptr<IpcReply>> m_waitingForChange;
};

} // namespace vantrel

#pragma once

#include "core/agent_messages.h"
#include "core/enrollment_messages.h"
#include "core/kit/clock.h"
#include "extension/forced_refresh_gate.h"
#include "extension/protection_guard.h"
#include "platform/authorization/admin_authority.h"
#include "platform/ipc/ipc_peer.h"
#include "platform/ipc/ipc_server.h"
#include "platform/logging/rate_limited_log.h"

#include <QByteArray>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

enum class HandoffMode { adopt, replace };

// What the six methods need besides the process-wide session store.
struct AgentExtensionContext
{
    // Asks the running tunnel, if any, for a policy pull now (`PacketTunnelProvider::requestPolicyPull`).
    std::function<void()> requestPolicyPull;
    // Decides whether the agent's process may replace the session.
    std::shared_ptr<AdminAuthority> adminAuthority;
    // Decides whether it may discard the session; none refuses.
    std::shared_ptr<ProtectionGuard> protectionGuard;
    Clock* clock = &Clock::system();
};

// The bodies of the protocol's six methods. It keeps no state between calls: each reads and writes the
// process-wide session store, so every connection sees the same session. What a call logs is counted per kind
// and per calling user, a few lines at a time.
class AgentExtensionEndpoint final
{
public:
    explicit AgentExtensionEndpoint(AgentExtensionContext context);

    AgentExtensionStatus makeStatus() const;
    // Decodes and stores a session the user `caller` hands over; see the result texts of SessionHandoffResult.
    SessionHandoffResult storeHandoff(const QByteArray& data, HandoffMode mode, uint caller) const;
    // `storeHandoff` in the queue of "token-refresh.lock", after an administrator check for a replace.
    QCoro::Task<SessionHandoffResult> receiveHandoff(QByteArray data, HandoffMode mode, IpcPeer client) const;
    // With `rotatedFrom`, a refresh through the gate of asked-for refreshes; without, one only when due.
    QCoro::Task<AgentAccessReply> resolveAccessToken(std::optional<QString> rotatedFrom) const;
    // Discards the session when none is held or the caller may lower protection. A refused caller learns
    // whether the service still accepts the session only through the gate of asked-for refreshes: a session
    // the service refuses is gone by then, and the unlink answers true. False when refused with the session
    // kept.
    QCoro::Task<bool> unlinkDevice(IpcPeer client) const;
    // The JSON of the AgentEnrollReply, or empty data when it cannot be encoded.
    QCoro::Task<QByteArray> performManagedEnrollment(QByteArray data, IpcPeer client) const;

private:
    QCoro::Task<bool> mayReplace(IpcPeer client) const;
    QCoro::Task<SessionHandoffResult> storeInRefreshQueue(QByteArray data, HandoffMode mode, uint caller) const;
    void requestPolicyPull() const;

    AgentExtensionContext m_context;
    RateLimitedLog m_adoptLog;
    RateLimitedLog m_replaceLog;
    RateLimitedLog m_replaceRefusedLog;
    RateLimitedLog m_unlinkLog;
    RateLimitedLog m_enrollLog;
    // Shared by every connection: any of them may ask.
    std::shared_ptr<ForcedRefreshGate> m_forcedRefresh;
};

// Whom the daemon's local services serve: the installed agent, run by root or by a user with a login session.
// System accounts and users who are not logged in have no agent to run.
IpcPeerRequirement installedAgentRequirement();

// The daemon's local service: a listener for the agent, serving `VantrelAgentExtensionXPC`.
class AgentExtensionService final
{
public:
    AgentExtensionService(AgentExtensionContext context, IpcPeerRequirement agentRequirement, QString socketPath);

    // The process's instance: the tunnel's pull, polkit on the system bus, the daemon's protection guard, the
    // installed agent, the runtime folder's socket.
    static AgentExtensionService& shared();

    bool startListening();

private:
    void registerMethods(IpcServer& server);
    QCoro::Task<> serveHandoff(IpcRequest request, IpcReply reply, HandoffMode mode);
    QCoro::Task<> serveAccessToken(IpcRequest request, IpcReply reply);
    QCoro::Task<> serveUnlink(IpcRequest request, IpcReply reply);
    QCoro::Task<> serveEnrollment(IpcRequest request, IpcReply reply);

    // Any local user can run the agent, and so connect and leave in a loop.
    RateLimitedLog m_connectedLog;
    RateLimitedLog m_leftLog;
    AgentExtensionEndpoint m_endpoint;
    IpcPeerRequirement m_agentRequirement;
    QString m_socketPath;
    std::unique_ptr<IpcServer> m_listener;
};

} // namespace vantrel

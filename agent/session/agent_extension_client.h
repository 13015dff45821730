#pragma once

#include "core/agent_messages.h"
#include "core/brokered_access.h"
#include "core/enrollment_messages.h"
#include "core/kit/clock.h"
#include "platform/ipc/ipc_client.h"

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vantrel {

// The agent's one client of the daemon's `VantrelAgentExtensionXPC`. Every call is bounded by its time-out
// and never throws: no answer in time, a lost or refused connection, or a reply that does not decode all
// give none (`unavailable` for the access token). Use it on the main thread.
class AgentExtensionClient final
{
public:
    static constexpr std::chrono::milliseconds kStatusTimeout {4'000};
    static constexpr std::chrono::milliseconds kAccessTokenTimeout {17'000};
    static constexpr std::chrono::milliseconds kEnrollTimeout {19'000};

    AgentExtensionClient(QString socketPath, IpcPeerRequirement daemonRequirement, Clock* clock = &Clock::system());

    // The process's client: the runtime folder's socket, served by root running the installed daemon.
    static AgentExtensionClient& shared();

    QCoro::Task<std::optional<AgentExtensionStatus>> fetchStatus();
    // The daemon's answer text, unchanged; the caller maps it to a SessionHandoffResult.
    QCoro::Task<std::optional<QString>> adoptSessionCall(
        AgentSessionHandoff handoff, std::chrono::milliseconds timeout);
    QCoro::Task<std::optional<QString>> replaceSessionCall(
        AgentSessionHandoff handoff, std::chrono::milliseconds timeout);
    QCoro::Task<BrokeredAccess> requestAccessToken(std::optional<QString> forceRefreshUnlessRotatedFrom);
    QCoro::Task<std::optional<bool>> unlink(std::chrono::milliseconds timeout);
    QCoro::Task<std::optional<AgentEnrollReply>> enrollManaged(ManagedEnrollRequest request);

private:
    QCoro::Task<std::optional<QString>> handoffCall(
        QString method, AgentSessionHandoff handoff, std::chrono::milliseconds timeout);

    std::unique_ptr<IpcClient> m_client;
};

} // namespace vantrel

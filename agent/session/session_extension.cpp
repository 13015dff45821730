/*
 * Forwards the session's requests to the client it refers to and returns the answers unchanged. It
 * holds only a reference, so the client has to outlive it.
 */
#include "agent/session/session_extension.h"

#include "agent/session/agent_extension_client.h"
#include "agent/session/extension_token_broker.h"

namespace vantrel {

ClientSessionExtension::ClientSessionExtension(AgentExtensionClient& client)
    : m_client(client)
{ }

QCoro::Task<std::optional<AgentExtensionStatus>> ClientSessionExtension::fetchStatus()
{
    co_return co_await m_client.fetchStatus();
}

// The handoff is taken by value, so the coroutine owns it and can move it on to the client.
QCoro::Task<std::optional<QString>> ClientSessionExtension::adoptSessionCall(
    AgentSessionHandoff handoff, std::chrono::milliseconds timeout)
{
    auto call = m_client.adoptSessionCall(std::move(handoff), timeout);
    co_return co_await std::move(call);
}

QCoro::Task<std::optional<QString>> ClientSessionExtension::replaceSessionCall(
    AgentSessionHandoff handoff, std::chrono::milliseconds timeout)
{
    auto call = m_client.replaceSessionCall(std::move(handoff), timeout);
    co_return co_await std::move(call);
}

std::shared_ptr<DeviceTokenBroker> ClientSessionExtension::makeTokenBroker()
{
    // Each call creates a new broker, shared with the caller.
    return std::make_shared<ExtensionTokenBroker>(m_client);
}

} // namespace vantrel

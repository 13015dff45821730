#pragma once

#include "core/agent_messages.h"
#include "core/device_token_broker.h"

#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vantrel {

class AgentExtensionClient;

// What the agent's session asks of the daemon: its status, taking over the agent's session, and a token
// broker that reaches it. Calls are bounded by their time-outs and never throw; none is no answer.
class SessionExtension
{
public:
    virtual ~SessionExtension() = default;

    virtual QCoro::Task<std::optional<AgentExtensionStatus>> fetchStatus() = 0;
    // The daemon's answer text, unchanged.
    virtual QCoro::Task<std::optional<QString>> adoptSessionCall(
        AgentSessionHandoff handoff, std::chrono::milliseconds timeout)
        = 0;
    virtual QCoro::Task<std::optional<QString>> replaceSessionCall(
        AgentSessionHandoff handoff, std::chrono::milliseconds timeout)
        = 0;
    virtual std::shared_ptr<DeviceTokenBroker> makeTokenBroker() = 0;
};

// The daemon through the agent's local-service client.
class ClientSessionExtension final : public SessionExtension
{
public:
    explicit ClientSessionExtension(AgentExtensionClient& client);

    QCoro::Task<std::optional<AgentExtensionStatus>> fetchStatus() override;
    QCoro::Task<std::optional<QString>> adoptSessionCall(
        AgentSessionHandoff handoff, std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<QString>> replaceSessionCall(
        AgentSessionHandoff handoff, std::chrono::milliseconds timeout) override;
    std::shared_ptr<DeviceTokenBroker> makeTokenBroker() override;

private:
    AgentExtensionClient& m_client;
};

} // namespace vantrel

#pragma once

#include "agent/session/agent_extension_client.h"
#include "core/device_token_broker.h"

namespace vantrel {

// The agent's token source once the daemon owns the session: access tokens and the unlink go to the
// daemon. Reusing a cached token while more than 120 s of it remain is the caller's rule (`brokerAccess`).
class ExtensionTokenBroker final : public DeviceTokenBroker
{
public:
    explicit ExtensionTokenBroker(AgentExtensionClient& client = AgentExtensionClient::shared())
        : m_client(client)
    { }

    QCoro::Task<BrokeredAccess> accessToken(std::optional<QString> forceRefreshUnlessRotatedFrom) override;
    // Tells the daemon, waiting at most 4 s; its answer does not matter.
    QCoro::Task<> unlink() override;

private:
    AgentExtensionClient& m_client;
};

} // namespace vantrel

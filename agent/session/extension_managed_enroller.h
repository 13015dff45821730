#pragma once

#include "agent/session/managed_enroller.h"

namespace vantrel {

class AgentExtensionClient;

// Enrolls through the daemon's local service with `enrollManaged` (19 s time-out; no answer on time-out,
// a connection failure or an undecodable reply).
class ExtensionManagedEnroller final : public ManagedEnroller
{
public:
    explicit ExtensionManagedEnroller(AgentExtensionClient& client);

    QCoro::Task<std::optional<AgentEnrollReply>> enroll(ManagedEnrollmentConfig config) override;

private:
    AgentExtensionClient& m_client;
};

} // namespace vantrel

/*
 * Enrolls by building a request from the configuration, the model name and the agent's version,
 * and returns the daemon client's answer unchanged.
 */
#include "agent/session/extension_managed_enroller.h"

#include "agent/session/agent_extension_client.h"
#include "agent/session/agent_version.h"
#include "agent/session/device_model_name.h"
#include "agent/session/managed_enroll_request.h"

namespace vantrel {

ExtensionManagedEnroller::ExtensionManagedEnroller(AgentExtensionClient& client)
    : m_client(client)
{ }

QCoro::Task<std::optional<AgentEnrollReply>> ExtensionManagedEnroller::enroll(ManagedEnrollmentConfig config)
{
    co_return co_await m_client.enrollManaged(managedEnrollRequest(config, deviceModelName(), agentShortVersion()));
}

} // namespace vantrel

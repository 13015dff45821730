#pragma once

#include "agent/session/managed_agent_config.h"
#include "core/enrollment_messages.h"

namespace vantrel {

// The request that asks the daemon to enroll with `config`: its token and user values (absent ones stay
// absent), the computer's model name as "os" and the agent's short version.
ManagedEnrollRequest managedEnrollRequest(
    const ManagedEnrollmentConfig& config, const QString& modelName, const QString& version);

} // namespace vantrel

#pragma once

#include "agent/session/managed_agent_config.h"
#include "core/enrollment_messages.h"

#include <qcorotask.h>

#include <optional>

namespace vantrel {

// Asks the daemon to enroll this computer with a managed configuration. None means no answer (daemon
// absent, connection failure, time-out or an undecodable reply). Never throws.
class ManagedEnroller
{
public:
    virtual ~ManagedEnroller() = default;
    virtual QCoro::Task<std::optional<AgentEnrollReply>> enroll(ManagedEnrollmentConfig config) = 0;
};

} // namespace vantrel

#pragma once

#include "core/device_api_client.h"
#include "core/enrollment_messages.h"
#include "core/kit/clock.h"

#include <qcorotask.h>

#include <exception>
#include <memory>

// The daemon's side of managed enrollment: the enrollment token and user details exchanged at the
// service for a device session that the daemon keeps from the start.
namespace vantrel {

// The POST body: every value text; "os" cut to 64 and "extensionVersion" to 32 user-perceived
// characters; user fields only when present and not empty.
DeviceAPIClient::Body makeEnrollBody(const ManagedEnrollRequest& request);

// POST "/api/provisioning/enroll" without a bearer token. A payload with an empty token or a lifetime
// outside one second to one year raises json::DecodeError, like any other undecodable reply.
QCoro::Task<DeviceTokenPayload> postProvisioningEnroll(DeviceAPIClient::Body body);

// Under "provisioning-enroll.lock": enrolls unless the session store already holds tokens, filling in
// `reply` (which starts as `alreadyEnrolled`).
QCoro::Task<> enrollIfUnlinked(ManagedEnrollRequest request, std::shared_ptr<AgentEnrollReply> reply, Clock* clock);

AgentEnrollReply enrollErrorReply(std::exception_ptr error);

} // namespace vantrel

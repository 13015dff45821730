/*
 * Fills the request by position, so the values must follow the field order of
 * `ManagedEnrollRequest`; swapping two of the same type would still compile.
 */
#include "agent/session/managed_enroll_request.h"

namespace vantrel {

ManagedEnrollRequest managedEnrollRequest(
    const ManagedEnrollmentConfig& config, const QString& modelName, const QString& version)
{
    return ManagedEnrollRequest {
        config.enrollmentToken,
        modelName,
        version,
        config.userName,
        config.userFullName,
        config.userEmail,
        config.externalUserId,
        config.internalUserId,
    };
}

} // namespace vantrel

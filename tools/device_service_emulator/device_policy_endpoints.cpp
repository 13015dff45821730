/*
 * Answers the device's policies and organization settings as they stand in the emulator's state at
 * the moment of each request, once the bearer token has been accepted, so a changed policy shows
 * in the very next answer.
 */
#include "tools/device_service_emulator/endpoints.h"

namespace vantrel::emulator {

void addDevicePolicyEndpoints(Routes& routes)
{
    routes.insert(
        {"GET", QStringLiteral("/api/device/policies")}, [](const ReceivedRequest& request, EmulatorState& state) {
            if (auto refusal = state.refuseUnlessAuthorized(request))
                return *refusal;
            return EmulatorReply::data(state.policies);
        });
    routes.insert({"GET", QStringLiteral("/api/device/organization/settings")},
        [](const ReceivedRequest& request, EmulatorState& state) {
            if (auto refusal = state.refuseUnlessAuthorized(request))
                return *refusal;
            return EmulatorReply::data(state.settings);
        });
}

} // namespace vantrel::emulator

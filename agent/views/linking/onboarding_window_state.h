#pragma once

#include "agent/session/entitlement_gate.h"

namespace vantrel {

// The session's values the onboarding window follows.
struct OnboardingWindowInputs
{
    EntitlementGate::Destination destination = EntitlementGate::Destination::onboarding;
    bool isLinking = false;
    bool isLinked = false;
    // A managed enrollment is being provisioned.
    bool isProvisioning = false;

    bool operator==(const OnboardingWindowInputs&) const = default;
};

// The window is no longer needed: the agent leads with the popover, or an administrator's configuration
// is setting up an unlinked computer; never while an interactive link runs.
bool shouldDismissOnboarding(const OnboardingWindowInputs& inputs);

} // namespace vantrel

/*
 * Tests the inputs without keeping any state, so the window can ask again whenever they change or
 * it appears.
 */
#include "agent/views/linking/onboarding_window_state.h"

namespace vantrel {

bool shouldDismissOnboarding(const OnboardingWindowInputs& inputs)
{
    const bool leadsWithPopover = inputs.destination == EntitlementGate::Destination::main;
    const bool managedSetUp = !inputs.isLinked && inputs.isProvisioning;
    return (leadsWithPopover || managedSetUp) && !inputs.isLinking;
}

} // namespace vantrel

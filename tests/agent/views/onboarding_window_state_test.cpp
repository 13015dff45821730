/*
 * Runs shouldDismissOnboarding over a table of situations, tracing each row's name so that a
 * failed expectation tells which one broke.
 */
#include "agent/views/linking/onboarding_window_state.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using Destination = EntitlementGate::Destination;

TEST(OnboardingWindowState, DismissesWhenThePopoverLeadsOrAManagedSetUpRunsButNeverWhileLinking)
{
    struct Case
    {
        const char* name;
        OnboardingWindowInputs inputs;
        bool dismiss;
    };
    // Going by the rows, the flags after the destination say that a link runs, that the computer
    // is linked and that a managed set-up runs. A running link outweighs both reasons to dismiss.
    const Case cases[] = {
        {"fresh computer", {Destination::onboarding, false, false, false}, false},
        {"popover leads", {Destination::main, false, true, false}, true},
        {"popover leads while a link runs", {Destination::main, true, true, false}, false},
        {"managed set-up of an unlinked computer", {Destination::onboarding, false, false, true}, true},
        {"managed set-up while a link runs", {Destination::onboarding, true, false, true}, false},
        {"linked, still onboarding", {Destination::onboarding, false, true, false}, false},
        {"linked while a managed set-up runs", {Destination::onboarding, false, true, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shouldDismissOnboarding(c.inputs), c.dismiss);
    }
}

} // namespace
} // namespace vantrel

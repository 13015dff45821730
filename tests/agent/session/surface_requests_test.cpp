/*
 * Checks how a request to show a surface is counted and served, which surface it leads to, and who
 * owns the link. A raise moves the generation and sets a pending flag that can be taken once. The
 * choice of surface and the choice of owner are plain functions of their arguments, so their
 * tables need no set-up.
 */
#include "agent/session/link_owner.h"
#include "agent/session/surface_requests.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using Destination = EntitlementGate::Destination;
using Surface = SurfaceRequests::Surface;

TEST(SurfaceRequests, RaisesBeforeTheLabelReactsAreServedOnce)
{
    SurfaceRequests requests;
    // The label reads the pending flag when the generation moves, so it must already be set by then.
    int raised = 0;
    bool pendingAtSignal = false;
    QObject::connect(&requests, &SurfaceRequests::generationChanged, [&] {
        ++raised;
        // Runs inside raise(), so it samples the flag at the moment of the signal and not
        // afterwards.
        pendingAtSignal = requests.isPending();
    });

    requests.raise();
    requests.raise();
    EXPECT_TRUE(pendingAtSignal);
    // Two raises make two generations but only one pending flag: the first take clears it, the
    // second finds nothing.
    EXPECT_EQ(requests.generation(), 2);
    EXPECT_EQ(raised, 2);
    EXPECT_TRUE(requests.takePending());
    EXPECT_FALSE(requests.takePending());
}

TEST(SurfaceRequests, SurfaceForARequest)
{
    struct Case
    {
        const char* name;
        bool isLinking;
        Destination destination;
        bool isLinked;
        bool isProvisioning;
        Surface surface;
    };
    // A link in progress gives onboarding in both of its rows. Without one, the main destination
    // gives the popover, and the onboarding destination gives it only while provisioning an
    // unlinked computer: turning isLinked to true in that row brings onboarding back.
    const Case cases[] = {
        {"linked leads with the popover", false, Destination::main, true, false, Surface::popover},
        {"a link on show keeps onboarding", true, Destination::main, true, false, Surface::onboarding},
        {"new computer", false, Destination::onboarding, false, false, Surface::onboarding},
        {"set up by its configuration", false, Destination::onboarding, false, true, Surface::popover},
        {"provisioning while a link is shown", true, Destination::onboarding, false, true, Surface::onboarding},
        {"provisioning counts only unlinked", false, Destination::onboarding, true, true, Surface::onboarding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SurfaceRequests::surfaceFor(c.isLinking, c.destination, c.isLinked, c.isProvisioning), c.surface);
    }
}

TEST(LinkOwner, Table)
{
    const AgentExtensionStatus linked {true, QStringLiteral("1"), std::nullopt};
    const AgentExtensionStatus empty {false, QStringLiteral("1"), std::nullopt};
    struct Case
    {
        const char* name;
        bool stored;
        std::optional<AgentExtensionStatus> status;
        bool isLinked;
        LinkOwner owner;
    };
    // Stored tokens decide first, then the daemon's answer, then isLinked. An answer without a
    // link means revoked if isLinked was true, but silence in the same situation gives
    // assumedSystemExtension, so a daemon that does not answer is not taken for a lost link.
    const Case cases[] = {
        {"stored tokens win", true, empty, false, LinkOwner::app},
        {"daemon linked", false, linked, false, LinkOwner::systemExtension},
        {"daemon lost the link", false, empty, true, LinkOwner::revoked},
        {"never linked", false, empty, false, LinkOwner::unlinked},
        {"silent daemon of a linked computer", false, std::nullopt, true, LinkOwner::assumedSystemExtension},
        {"silent daemon of a new computer", false, std::nullopt, false, LinkOwner::unlinked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linkOwnerFor(c.stored, c.status, c.isLinked), c.owner);
    }
}

} // namespace
} // namespace vantrel

/*
 * Tests the sceneAt functions of three looping illustrations, which turn a moment of a phase
 * animation into the values to be painted, so no picture is needed. A moment is given as the phase
 * being left, the phase being entered and the progress between them. Tables fix what a phase shows
 * at rest, a few checks look at points in between, and the last two tests go round the loops,
 * including the step from the last phase back to the first.
 */
#include "agent/views/linking/blackhole_mockup.h"
#include "agent/views/linking/pro_control_mockup.h"
#include "agent/views/linking/suite_mockup.h"

#include <gtest/gtest.h>

#include <array>

namespace vantrel {
namespace {

using Sample = PhaseAnimator::Sample;
using Phase = BlackholeMockup::Phase;

// A phase at rest: it is both the one left and the one entered, with the progress complete.
Sample at(int phase)
{
    return {phase, phase, 1};
}

TEST(SuiteScene, DevicesTurnProtectedOneAfterAnotherAndPhaseFourHoldsTheFinishedScene)
{
    // The numbers run from 0, unprotected, to 1, protected. Phase 4 repeats phase 3, which gives
    // the finished scene time to be seen before the loop starts again.
    struct Case
    {
        int phase;
        double laptop, phone, mac;
    };
    constexpr Case kCases[] = {
        {0, 0, 0, 0},
        {1, 1, 0, 0},
        {2, 1, 1, 0},
        {3, 1, 1, 1},
        {4, 1, 1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.phase);
        const SuiteScene scene = SuiteMockup::sceneAt(at(c.phase));
        EXPECT_EQ(scene.laptop, c.laptop);
        EXPECT_EQ(scene.phone, c.phone);
        EXPECT_EQ(scene.mac, c.mac);
    }
    // Halfway into the return to the start every device is half unprotected again.
    const SuiteScene back = SuiteMockup::sceneAt({4, 0, 0.5});
    // The laptop goes from 1 in phase 4 to 0 in phase 0, so half the progress gives 0.5; the mac
    // does the same.
    EXPECT_EQ(back.laptop, 0.5);
    EXPECT_EQ(back.mac, 0.5);
    // A spring's overshoot carries through to the device entering its protected look.
    EXPECT_GT(SuiteMockup::sceneAt({0, 1, 1.1}).laptop, 1);
}

TEST(BlackholeScene, EachPhaseShowsItsMoment)
{
    // A smaller dotY is higher up, as Qt's vertical axis points down: the dot starts at 30, pauses
    // at -28 and, if let through, ends at -98.
    struct Case
    {
        Phase phase;
        double blocked, loaded, dotY, dotSafe, dotOpacity;
        const char* host;
        bool isAI;
        const char* chip;
        BrandColor tint;
        double chipActive;
    };
    // The two visits share the start at 30 and the stop at -28 and part only in their third phase.
    // The blocked dot vanishes where it is, while the safe one goes on to -98 and vanishes there.
    // The safe visit keeps the Danger tint as long as its chip is inactive, which does not show at
    // rest because an inactive chip looks the same with any tint.
    const Case kCases[] = {
        {Phase::aiTyped, 0, 0, 30, 0, 1, "chatgpt.com", true, "Opening chatgpt.com…", BrandColor::Danger, 0},
        {Phase::aiTravel, 0, 0, -28, 0, 1, "chatgpt.com", true, "Opening chatgpt.com…", BrandColor::Danger, 0},
        {Phase::aiBlocked, 1, 0, -28, 0, 0, "chatgpt.com", true, "Blocked — answered on this computer",
            BrandColor::Danger, 1},
        {Phase::safeTyped, 0, 0, 30, 1, 1, "wikipedia.org", false, "Opening wikipedia.org…", BrandColor::Danger, 0},
        {Phase::safeTravel, 0, 0, -28, 1, 1, "wikipedia.org", false, "Opening wikipedia.org…", BrandColor::Danger, 0},
        {Phase::safeLoaded, 0, 1, -98, 1, 0, "wikipedia.org", false, "Loads normally", BrandColor::Success, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(int(c.phase));
        const BlackholeScene scene = BlackholeMockup::sceneAt(at(int(c.phase)));
        EXPECT_EQ(scene.blocked, c.blocked);
        EXPECT_EQ(scene.loaded, c.loaded);
        EXPECT_EQ(scene.dotY, c.dotY);
        EXPECT_EQ(scene.dotSafe, c.dotSafe);
        EXPECT_EQ(scene.dotOpacity, c.dotOpacity);
        // The address and the chip hold both an old and a new content; at rest the new one is what
        // the phase stands for.
        EXPECT_EQ(scene.address.to.host, QString::fromUtf8(c.host));
        EXPECT_EQ(scene.address.to.isAI, c.isAI);
        // The titles contain an ellipsis or a long dash outside ASCII, so the bytes must be read
        // as UTF-8 before they are compared.
        EXPECT_EQ(scene.chip.to.title, QString::fromUtf8(c.chip));
        EXPECT_EQ(scene.chip.to.tint, c.tint);
        EXPECT_EQ(scene.chip.to.active, c.chipActive);
    }
    // On its way to the cloud the dot is halfway up and half faded.
    const BlackholeScene loading = BlackholeMockup::sceneAt({int(Phase::safeTravel), int(Phase::safeLoaded), 0.5});
    // Halfway from -28 to -98 is -28 - 35 = -63, and the opacity is halfway from 1 to 0.
    EXPECT_EQ(loading.dotY, -63);
    EXPECT_EQ(loading.dotOpacity, 0.5);
}

TEST(ProControlScene, ServicesAreBlockedOneByOneThenGeminiIsApproved)
{
    using enum PlanRowState;
    // planActive, showsApproval and showsRequest are blended numbers, while approved and the rows
    // are contents that switch from one value to the next.
    struct Case
    {
        int phase;
        double planActive, showsApproval, showsRequest;
        bool approved;
        std::array<PlanRowState, 4> rows; // ChatGPT, Gemini, Claude, Copilot
        const char* chip;
        BrandColor tint;
        double chipActive;
    };
    // Phases 1 to 4 block one more row each, phase 5 adds the request, and phase 6 approves it and
    // turns only the second row to allowed; phase 7 holds that result. The chip says that every
    // tool is blocked from phase 1 on, so it changes once and not along with each row. The request
    // stays in view after the approval.
    const Case kCases[] = {
        {0, 0, 0, 0, false, {pending, pending, pending, pending}, "Linked to Vantrel Pro", BrandColor::Brand, 0},
        {1, 1, 0, 0, false, {blocked, pending, pending, pending}, "Every AI tool blocked", BrandColor::Brand, 1},
        {2, 1, 0, 0, false, {blocked, blocked, pending, pending}, "Every AI tool blocked", BrandColor::Brand, 1},
        {3, 1, 0, 0, false, {blocked, blocked, blocked, pending}, "Every AI tool blocked", BrandColor::Brand, 1},
        {4, 1, 0, 0, false, {blocked, blocked, blocked, blocked}, "Every AI tool blocked", BrandColor::Brand, 1},
        {5, 1, 0, 1, false, {blocked, blocked, blocked, blocked}, "Access request · Gemini for 1 hour",
            BrandColor::Brand, 1},
        {6, 1, 1, 1, true, {blocked, allowed, blocked, blocked}, "Approved · Gemini allowed for one hour",
            BrandColor::Success, 1},
        {7, 1, 1, 1, true, {blocked, allowed, blocked, blocked}, "Approved · Gemini allowed for one hour",
            BrandColor::Success, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.phase);
        const ProControlScene scene = ProControlMockup::sceneAt(at(c.phase));
        EXPECT_EQ(scene.planActive, c.planActive);
        EXPECT_EQ(scene.showsApproval, c.showsApproval);
        EXPECT_EQ(scene.showsRequest, c.showsRequest);
        EXPECT_EQ(scene.approved.to, c.approved);
        // The rows are matched by index to PlanTile::kServices, so the order in the table has to
        // be the order there; the service's name labels a failure.
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(scene.rows[i].to, c.rows[i]) << PlanTile::kServices[qsizetype(i)].toStdString();
        EXPECT_EQ(scene.chip.to.title, QString::fromUtf8(c.chip));
        EXPECT_EQ(scene.chip.to.tint, c.tint);
        EXPECT_EQ(scene.chip.to.active, c.chipActive);
    }
}

// The status chip fades to a new chip only where its title changes; the browser host only between the two
// requests.
TEST(IllustrationScenes, ChipsAndHostsChangeOnlyWhereTheStoryMovesOn)
{
    // A case reduces a scene to one yes or no, whether its chip or host changes between two
    // phases, so one loop can check all three illustrations.
    struct Case
    {
        const char* name;
        int count;
        std::function<bool(int from, int to)> chipChanges;
        std::vector<int> changesInto; // phases entered with a new chip
    };
    // A phase is left out where it repeats what came before: aiTravel keeps the title of aiTyped.
    // The first phase is listed because the loop enters it from the last one, as when the approved
    // chip of phase 7 gives way to the linked chip of phase 0.
    const Case kCases[] = {
        {"blackhole", BlackholeMockup::kPhaseCount,
            [](int from, int to) {
                return BlackholeMockup::sceneAt({from, to, 0.5}).chip.changes();
            },
            {int(Phase::aiTyped), int(Phase::aiBlocked), int(Phase::safeTyped), int(Phase::safeLoaded)}},
        {"blackhole host", BlackholeMockup::kPhaseCount,
            [](int from, int to) {
                return BlackholeMockup::sceneAt({from, to, 0.5}).address.changes();
            },
            {int(Phase::aiTyped), int(Phase::safeTyped)}},
        {"pro control", ProControlMockup::kPhaseCount,
            [](int from, int to) {
                return ProControlMockup::sceneAt({from, to, 0.5}).chip.changes();
            },
            {0, 1, 5, 6}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (int from = 0; from < c.count; ++from) {
            // The remainder takes the last phase back to 0, so the return to the start is checked
            // like the other steps.
            const int to = (from + 1) % c.count;
            SCOPED_TRACE(to);
            // Two truth values are compared, so this fails both when a listed change is missing
            // and when an unlisted one happens.
            EXPECT_EQ(c.chipChanges(from, to),
                std::find(c.changesInto.begin(), c.changesInto.end(), to) != c.changesInto.end());
        }
    }
}

// Every change starts where its phase left off and ends where the next phase is, so the loop has no jumps.
TEST(IllustrationScenes, ChangesStartAndEndOnTheirPhases)
{
    for (int from = 0; from < SuiteMockup::kPhaseCount; ++from) {
        const int to = (from + 1) % SuiteMockup::kPhaseCount;
        SCOPED_TRACE(from);
        // A step is examined at its two ends: progress 0 must equal the phase being left, progress
        // 1 the phase being entered. From phase 0 to 1, for example, the laptop must be 0 and then
        // 1. The comparison is exact, so blending has to reach its ends without a rounding error.
        for (const auto& [progress, phase] : {std::pair {0.0, from}, std::pair {1.0, to}}) {
            const SuiteScene moving = SuiteMockup::sceneAt({from, to, progress});
            const SuiteScene resting = SuiteMockup::sceneAt(at(phase));
            EXPECT_EQ(moving.laptop, resting.laptop);
            EXPECT_EQ(moving.phone, resting.phone);
            EXPECT_EQ(moving.mac, resting.mac);
        }
    }
    for (int from = 0; from < BlackholeMockup::kPhaseCount; ++from) {
        const int to = (from + 1) % BlackholeMockup::kPhaseCount;
        SCOPED_TRACE(from);
        // Compares the blended numbers only; the address and the chip carry an old and a new
        // content and are dealt with in the test above.
        for (const auto& [progress, phase] : {std::pair {0.0, from}, std::pair {1.0, to}}) {
            const BlackholeScene moving = BlackholeMockup::sceneAt({from, to, progress});
            const BlackholeScene resting = BlackholeMockup::sceneAt(at(phase));
            EXPECT_EQ(moving.blocked, resting.blocked);
            EXPECT_EQ(moving.loaded, resting.loaded);
            EXPECT_EQ(moving.dotY, resting.dotY);
            EXPECT_EQ(moving.dotSafe, resting.dotSafe);
            EXPECT_EQ(moving.dotOpacity, resting.dotOpacity);
        }
    }
    for (int from = 0; from < ProControlMockup::kPhaseCount; ++from) {
        const int to = (from + 1) % ProControlMockup::kPhaseCount;
        SCOPED_TRACE(from);
        for (const auto& [progress, phase] : {std::pair {0.0, from}, std::pair {1.0, to}}) {
            const ProControlScene moving = ProControlMockup::sceneAt({from, to, progress});
            const ProControlScene resting = ProControlMockup::sceneAt(at(phase));
            EXPECT_EQ(moving.planActive, resting.planActive);
            EXPECT_EQ(moving.showsApproval, resting.showsApproval);
            EXPECT_EQ(moving.showsRequest, resting.showsRequest);
            for (std::size_t i = 0; i < moving.rows.size(); ++i) {
                const auto& row = moving.rows[i];
                // A row is not blended into one value, so the side that counts is picked by hand:
                // the old state at progress 0, the new one at 1. With phase 5 going into 6, the
                // second row must be blocked first and then allowed. For the resting scene the new
                // state is the phase's own.
                EXPECT_EQ(progress == 0 ? row.from : row.to, resting.rows[i].to);
            }
        }
    }
}

} // namespace
} // namespace vantrel

/*
 * Checks looping illustrations against a clock that moves when a test advances it. The fixture
 * installs the clock in the shared ViewEnvironment, shown() makes a view visible without a window
 * on the desktop, and sample() then reports which phase the view is leaving, which it is entering
 * and how far it has got. Phase tables pin the curves, the order of the loop and the pose held
 * under reduced motion. The shadow test watches a cache shared between views, and the ring test
 * needs no clock because it passes samples in by hand.
 */
#include "agent/views/linking/blackhole_mockup.h"
#include "agent/views/linking/illustration_painting.h"
#include "agent/views/linking/pro_control_mockup.h"
#include "agent/views/linking/shield_hero.h"
#include "agent/views/linking/suite_mockup.h"
#include "agent/views/view_environment.h"
#include "core/kit/clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

class IllustrationTimeline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The environment keeps using this pointer after SetUp returns, so TearDown has to clear
        // it before the fixture and its clock are destroyed.
        ViewEnvironment::current().setClock(&m_clock);
        // Instant animations are a shared setting that other fixtures turn on; the curves here
        // have to run their full time.
        ViewEnvironment::current().setInstantAnimations(false);
        ViewEnvironment::current().setReduceMotion(false);
    }
    void TearDown() override
    {
        ViewEnvironment::current().setReduceMotion(false);
        ViewEnvironment::current().setClock(nullptr);
    }

    static std::unique_ptr<IllustrationView> shown(std::unique_ptr<IllustrationView> view)
    {
        // The attribute must be set before show(): the widget then counts as visible, which starts
        // its loop, but no window appears.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        return view;
    }

    // The phases entered over one loop, sampled every few milliseconds.
    std::vector<int> phasesEntered(const IllustrationView& view, std::chrono::milliseconds loop)
    {
        // Holds the phase being entered, not the one being left, so a view resting at 0 and
        // heading for 1 records 1 first. Repeated samples of one phase collapse into a single
        // entry.
        std::vector<int> entered;
        for (auto t = 0ms; t < loop; t += 5ms) {
            const PhaseAnimator::Sample sample = view.sample();
            if (entered.empty() || entered.back() != sample.to)
                entered.push_back(sample.to);
            // This moves the fixture's clock, so the view is a whole `loop` further on when the
            // function returns.
            m_clock.advance(5ms);
        }
        return entered;
    }

    // Views are locals of the test bodies, so they are destroyed before this clock is.
    VirtualClock m_clock;
};

// The curve that enters each phase: how long it waits, what it is, and how long it runs.
TEST_F(IllustrationTimeline, EachPhaseWaitsItsDelayThenAnimatesWithItsCurve)
{
    struct Case
    {
        const char* name;
        std::function<AnimationCurve(int)> curveFor;
        int phase;
        // Seconds, as are the curve's own times.
        double delay;
        std::optional<double> easedLength; // none for a spring
    };
    const Case kCases[] = {
        {"suite return", SuiteMockup::curveFor, 0, 1.7, 0.45},
        {"suite laptop", SuiteMockup::curveFor, 1, 0.7, {}},
        {"suite mac", SuiteMockup::curveFor, 3, 0.7, {}},
        {"suite hold", SuiteMockup::curveFor, 4, 0.2, 0.01},
        {"blackhole ai typed", BlackholeMockup::curveFor, 0, 1.3, 0.01},
        {"blackhole travel", BlackholeMockup::curveFor, 1, 0.55, 0.7},
        {"blackhole blocked", BlackholeMockup::curveFor, 2, 0.05, {}},
        {"blackhole safe typed", BlackholeMockup::curveFor, 3, 1.3, 0.01},
        {"blackhole safe travel", BlackholeMockup::curveFor, 4, 0.55, 0.7},
        {"blackhole loaded", BlackholeMockup::curveFor, 5, 0.05, 0.7},
        {"pro return", ProControlMockup::curveFor, 0, 1.8, 0.45},
        {"pro first block", ProControlMockup::curveFor, 1, 0.4, {}},
        {"pro last block", ProControlMockup::curveFor, 4, 0.4, {}},
        {"pro request", ProControlMockup::curveFor, 5, 0.8, {}},
        {"pro approval", ProControlMockup::curveFor, 6, 1.0, {}},
        {"pro hold", ProControlMockup::curveFor, 7, 2.2, 0.01},
        {"shield swell", ShieldHero::curveFor, ShieldHero::kExpanded, 0, 1.8},
        {"shield return", ShieldHero::curveFor, ShieldHero::kRest, 0, 1.8},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const AnimationCurve curve = c.curveFor(c.phase);
        // Just short of the delay nothing may have moved: a delay of 1.7 is probed at 1.683. A
        // delay of 0 is probed at 0 itself.
        EXPECT_EQ(curve.progress(c.delay * 0.99), 0);
        // Five milliseconds is half of the shortest eased length, 0.01, so even the hold phases
        // are caught while still running.
        EXPECT_GT(curve.progress(c.delay + 0.005), 0);
        if (c.easedLength) {
            // The duration includes the wait: "suite return" lasts 1.7 + 0.45 = 2.15 seconds.
            EXPECT_NEAR(curve.duration(), c.delay + *c.easedLength, 1e-9);
            // Eased curves move forward only.
            double last = 0;
            for (double t = c.delay; t <= curve.duration(); t += 0.01) {
                EXPECT_GE(curve.progress(t), last);
                last = curve.progress(t);
            }
        } else {
            // A spring's length depends on how it settles, so it gets a lower bound instead of an
            // exact figure.
            EXPECT_GT(curve.duration(), c.delay + 0.1);
        }
        // Compared exactly, because a curve that stopped just short of 1 would leave the pose
        // unfinished when its phase ends.
        EXPECT_EQ(curve.progress(curve.duration()), 1);
    }
}

TEST_F(IllustrationTimeline, OnScreenTheStagesLoopThroughTheirPhasesInOrderFromTheFirst)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<IllustrationView>()> make;
        std::vector<int> order;
    };
    // Each order ends with 0 and 1 to prove that the loop wraps. The hero has two phases of 1.8
    // seconds, so its fifth entry starts after 4 × 1.8 = 7.2 seconds, well inside the sampled
    // time.
    const Case kCases[] = {
        {"suite", [] { return std::make_unique<SuiteMockup>(); }, {1, 2, 3, 4, 0, 1}},
        {"blackhole", [] { return std::make_unique<BlackholeMockup>(); }, {1, 2, 3, 4, 5, 0, 1}},
        {"pro control", [] { return std::make_unique<ProControlMockup>(); }, {1, 2, 3, 4, 5, 6, 7, 0, 1}},
        {"shield hero", [] { return std::make_unique<ShieldHero>(0.85); }, {1, 0, 1, 0, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto view = shown(c.make());
        const PhaseAnimator::Sample first = view->sample();
        EXPECT_EQ(first.from, 0);
        EXPECT_EQ(first.progress, 0);
        // Long enough for one loop and the start of the next, however its springs settle.
        const std::vector<int> entered = phasesEntered(*view, 14s);
        // Must stop the test here, since the iterator arithmetic below would run past the end of a
        // shorter list.
        ASSERT_GE(entered.size(), c.order.size());
        // Compares the leading entries alone; quicker loops go on to enter more phases in the time
        // sampled.
        EXPECT_EQ(std::vector<int>(entered.begin(), entered.begin() + qsizetype(c.order.size())), c.order);

        // Hidden and shown again, the loop starts over.
        view->hide();
        // The clock stands still between show() and the samples below, so a restarted loop has to
        // read exactly 0.
        view->show();
        EXPECT_EQ(view->sample().from, 0);
        EXPECT_EQ(view->sample().progress, 0);
    }
}

// The shadows are drawn once and shared while any illustration lives; the last one to go releases them.
TEST_F(IllustrationTimeline, TheLastIllustrationToGoReleasesTheCachedShadows)
{
    auto suite = shown(std::make_unique<SuiteMockup>());
    auto blackhole = shown(std::make_unique<BlackholeMockup>());
    suite->grab();
    blackhole->grab();
    // Counted after both views have painted, so destroying one of them has no later drawing to
    // hide behind.
    const std::size_t drawn = cachedShadowCount();
    EXPECT_GT(drawn, 0u);
    // The blackhole view is still alive, so the count may not drop yet.
    suite.reset();
    EXPECT_EQ(cachedShadowCount(), drawn);
    blackhole.reset();
    EXPECT_EQ(cachedShadowCount(), 0u);
}

TEST_F(IllustrationTimeline, WithReducedMotionEachStageStandsStillOnItsStillPhaseUntilMotionReturns)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<IllustrationView>()> make;
        int still;
    };
    const Case kCases[] = {
        {"suite: all protected", [] { return std::make_unique<SuiteMockup>(); }, 4},
        {"blackhole: blocked", [] { return std::make_unique<BlackholeMockup>(); },
            int(BlackholeMockup::Phase::aiBlocked)},
        {"pro control: approved", [] { return std::make_unique<ProControlMockup>(); }, 7},
        {"shield hero: rings at rest", [] { return std::make_unique<ShieldHero>(1); }, ShieldHero::kRest},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Set before the view is made, so it never starts a loop that would have to be stopped.
        ViewEnvironment::current().setReduceMotion(true);
        const auto view = shown(c.make());
        // Samples at 0, 2 and 4 seconds; a loop still running underneath would show up as a
        // changed phase or progress.
        for (int step = 0; step < 3; ++step) {
            const PhaseAnimator::Sample sample = view->sample();
            EXPECT_EQ(sample.from, c.still);
            EXPECT_EQ(sample.to, c.still);
            EXPECT_EQ(sample.progress, 1);
            m_clock.advance(2s);
        }
        // The view is still shown, so it has to notice the change by itself. It starts from the
        // beginning, not from where it stood: the suite goes from holding 4 to moving from 0 to 1.
        ViewEnvironment::current().setReduceMotion(false);
        EXPECT_EQ(view->sample().from, 0);
        EXPECT_EQ(view->sample().to, 1);
    }
}

TEST(ShieldHeroRings, BreatheInOppositeDirectionsAndTheSpaceFollowsTheScale)
{
    struct Case
    {
        const char* name;
        PhaseAnimator::Sample sample;
        double outer, inner;
    };
    // The swelling row is the midpoint of the other two: outer (0.94 + 1.08) / 2 = 1.01, inner
    // (1.04 + 0.96) / 2 = 1.0.
    const Case kCases[] = {
        {"rest", {ShieldHero::kRest, ShieldHero::kRest, 1}, 0.94, 1.04},
        {"expanded", {ShieldHero::kExpanded, ShieldHero::kExpanded, 1}, 1.08, 0.96},
        {"swelling", {ShieldHero::kRest, ShieldHero::kExpanded, 0.5}, 1.01, 1.0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ShieldHero::Rings rings = ShieldHero::ringsAt(c.sample);
        EXPECT_NEAR(rings.outer, c.outer, 1e-9);
        EXPECT_NEAR(rings.inner, c.inner, 1e-9);
    }
    // The height is proportional to the scale: 160 × 0.85 = 136. The size hint must agree, or a
    // layout would reserve a different space from the one drawn in.
    EXPECT_DOUBLE_EQ(ShieldHero::size(0.85).height(), 136);
    EXPECT_EQ(ShieldHero(0.85).sizeHint().height(), 136);
}

} // namespace
} // namespace vantrel

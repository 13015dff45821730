/*
 * Tests a `Reveal` opening and closing a slot in a column, and `crossFade` between the pages of a
 * stack. The fixture puts a virtual clock into the shared `ViewEnvironment` and turns instant
 * animations off, so a middle state lasts as long as a test needs it. The checks depend on an
 * order: advance the clock, spin until a frame has caught up with it, then read geometry and
 * opacity.
 */
#include "agent/views/reveal.h"
#include "agent/views/transitions.h"
#include "agent/views/view_environment.h"
#include "core/kit/clock.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Animations run on a clock the test moves; frames still come from the event loop.
class TransitionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ViewEnvironment::current().setClock(&m_clock);
        ViewEnvironment::current().setInstantAnimations(false);
    }

    void TearDown() override
    {
        // The environment is shared and outlives the fixture, so reduced motion must not leak into
        // the next test, and the clock pointer must go before `m_clock` is destroyed.
        ViewEnvironment::current().setReduceMotion(false);
        ViewEnvironment::current().setClock(nullptr);
    }

    // A widget without an opacity effect counts as opaque, since a finished fade removes its
    // effect.
    static double opacityOf(QWidget* widget)
    {
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return effect ? effect->opacity() : 1;
    }

    VirtualClock m_clock;
};

// A column with a reveal above a fixed row, as the popover places its notices above its cards.
struct Column
{
    Column(Reveal::Entry entry)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        // The curve lasts 0.25 s, so 125 ms is its middle and a further 200 ms lies past its end.
        reveal = new Reveal(entry, AnimationCurve::easeInOut(0.25));
        auto content = std::make_unique<QWidget>();
        content->setFixedHeight(80);
        // Read before the move below, after which `content` is null.
        view = content.get();
        reveal->setView(std::move(content));
        layout->addWidget(reveal);
        below = new QWidget;
        below->setFixedHeight(20);
        layout->addWidget(below);
        // Takes up the spare height, so the rows stay at the top and `below` moves only with the
        // reveal.
        layout->addStretch();
        window.resize(300, 300);
        window.show();
    }

    // The column's layout places what is below the reveal on a posted request, after the reveal has resized.
    static void settleLayout() { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); }

    // Owns the widgets below through Qt's parent links, so the raw pointers need no delete.
    QWidget window;
    Reveal* reveal;
    QWidget* view;
    QWidget* below;
};

TEST_F(TransitionsTest, ARevealedViewGrowsInFromItsTopEdgeFadingAndLeavesTheSameWay)
{
    Column column(Reveal::Entry::fromTopEdge);
    EXPECT_EQ(column.below->y(), 0); // hidden, not even the spacing

    column.reveal->setShown(true);
    m_clock.advance(125ms);
    // The new height arrives with a frame, so it is awaited. The clock stands still meanwhile, so
    // the animation cannot run on to its end.
    ASSERT_TRUE(test::spinUntil([&] { return column.reveal->height() > 10 && column.reveal->height() < 70; }));
    column.settleLayout();
    // Half way the view hangs from above, partly out of the slot, and is partly transparent.
    EXPECT_LT(column.view->y(), 0);
    // The view's bottom edge keeps to the slot's: in a slot 40 high, the 80 high view sits at y =
    // -40.
    EXPECT_EQ(column.view->y() + column.view->height(), column.reveal->height());
    EXPECT_GT(opacityOf(column.view), 0.05);
    EXPECT_LT(opacityOf(column.view), 0.95);
    EXPECT_EQ(column.below->y(), column.reveal->height() + 10);

    m_clock.advance(200ms);
    ASSERT_TRUE(test::spinUntil([&] { return column.reveal->height() == 80; }));
    EXPECT_EQ(column.view->y(), 0);
    EXPECT_EQ(column.view->graphicsEffect(), nullptr);

    column.reveal->setShown(false);
    m_clock.advance(300ms);
    // Waits for hidden, not for height 0: a hidden item also gives up its 10 of spacing, which
    // brings `below` back to 0.
    ASSERT_TRUE(test::spinUntil([&] { return !column.reveal->isVisible(); }));
    column.settleLayout();
    EXPECT_EQ(column.below->y(), 0);
}

TEST_F(TransitionsTest, UnderReducedMotionARevealStandsAtItsFullHeightAndOnlyFades)
{
    ViewEnvironment::current().setReduceMotion(true);
    Column column(Reveal::Entry::fromTopEdge);
    column.reveal->setShown(true);
    m_clock.advance(125ms);
    ASSERT_TRUE(test::spinUntil([&] { return column.reveal->height() == 80; }));
    EXPECT_EQ(column.view->y(), 0);
    // Still partly transparent at 125 ms although the height is already 80, which tells a fade
    // from a growth.
    EXPECT_LT(opacityOf(column.view), 0.95);
    m_clock.advance(200ms);
    ASSERT_TRUE(test::spinUntil([&] { return column.view->graphicsEffect() == nullptr; }));
}

TEST_F(TransitionsTest, ARevealFollowsItsViewsOwnHeightAtOnce)
{
    Column column(Reveal::Entry::fade);
    // The clock is not moved in this test, so both heights must be reached without an animation.
    column.reveal->setShown(true, false);
    ASSERT_TRUE(test::spinUntil([&] { return column.reveal->height() == 80; }));
    column.view->setFixedHeight(120);
    ASSERT_TRUE(test::spinUntil([&] { return column.reveal->height() == 120; }));
    EXPECT_EQ(column.view->y(), 0);
}

TEST_F(TransitionsTest, ACrossFadeLaysTheLeavingLookOverTheNewPageUntilItHasFaded)
{
    QWidget area;
    auto* stack = new QStackedLayout(&area);
    auto* first = new QWidget;
    auto* second = new QWidget;
    stack->addWidget(first);
    stack->addWidget(second);
    area.resize(200, 100);
    area.show();

    crossFade(*stack, second, AnimationCurve::easeInOut(0.2));
    EXPECT_EQ(stack->currentWidget(), second);
    // The two pages are direct children of `area` as well, so they are taken off the count.
    const auto overlays = [&] { return area.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size() - 2; };
    EXPECT_EQ(overlays(), 1);
    // The clock has not moved since the fade began, so the new page must start out all but
    // invisible.
    EXPECT_LT(opacityOf(second), 0.05);

    m_clock.advance(100ms);
    ASSERT_TRUE(test::spinUntil([&] { return opacityOf(second) > 0.2; }));
    EXPECT_EQ(overlays(), 1);

    m_clock.advance(200ms);
    ASSERT_TRUE(test::spinUntil([&] {
        // Deferred deletes are sent by hand, since Qt may hold them back until control returns to
        // an event loop; an overlay released that way would otherwise still be counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return overlays() == 0 && second->graphicsEffect() == nullptr;
    }));

    // The page on screen already, or a stack off screen, changes without a fade.
    crossFade(*stack, second, AnimationCurve::easeInOut(0.2));
    // The first fade had its overlay as soon as the call returned, so a count of 0 here shows that
    // no fade began.
    EXPECT_EQ(overlays(), 0);
    area.hide();
    crossFade(*stack, first, AnimationCurve::easeInOut(0.2));
    EXPECT_EQ(stack->currentWidget(), first);
    EXPECT_EQ(overlays(), 0);
}

} // namespace
} // namespace vantrel

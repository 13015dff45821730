/*
 * Checks that one call after a jump of the virtual clock brings nested layouts to rest. The
 * growing slot changes its height, and the panel around it has to follow in a later event, so
 * stopping too early would leave the panel at an old height. The clock is installed in the shared
 * environment for the length of the test.
 */
#include "agent/views/reveal.h"
#include "agent/views/view_environment.h"
#include "core/kit/clock.h"
#include "tools/gallery/gallery_settle.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::gallery;
using namespace std::chrono_literals;

namespace {

// A slot that grows in, inside a panel inside the window: each level places its children on a posted event.
TEST(GallerySettle, AfterTheClockJumpsPastAGrowthEveryLevelStandsAtItsEnd)
{
    VirtualClock clock;
    ViewEnvironment& environment = ViewEnvironment::current();
    environment.setClock(&clock);
    environment.setInstantAnimations(false);

    QWidget window;
    auto* windowLayout = new QVBoxLayout(&window);
    auto* panel = new QWidget;
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* reveal = new Reveal(Reveal::Entry::fromTopEdge, AnimationCurve::easeInOut(0.25));
    auto content = std::make_unique<QWidget>();
    content->setFixedHeight(80);
    reveal->setView(std::move(content));
    panelLayout->addWidget(reveal);
    windowLayout->addWidget(panel);
    windowLayout->addStretch();
    window.resize(300, 300);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    ASSERT_TRUE(settle({}));

    for (const auto step : {100ms, 10'000ms}) {
        // The growth starts once, before the first step: 100 ms falls within the curve's 0.25
        // seconds, and the second step goes far past its end.
        if (step == 100ms)
            reveal->setShown(true);
        clock.advance(step);
        settleAfterClockMove(window);
        // Asking the slot for its current height spares the test from working out the curve's
        // value midway.
        const int grown = reveal->heightForWidth(reveal->width());
        EXPECT_EQ(reveal->height(), grown) << "after " << step.count() << " ms";
        EXPECT_EQ(panel->height(), grown) << "after " << step.count() << " ms";
    }
    EXPECT_EQ(reveal->height(), 80);

    // The clock is a local variable, so the environment must let go of it before it is destroyed.
    environment.setClock(nullptr);
}

} // namespace

// Endless animations wake the process only while someone can see them, and what the views keep of their last
// frame never outlives a change of what they show.
#include "agent/views/animation.h"
#include "agent/views/linking/splash_backdrop.h"
#include "agent/views/linking/suite_mockup.h"
#include "agent/views/view_environment.h"
#include "agent/views/window_sight.h"

#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// The fixture points the process-wide view environment at its own virtual clock and forces motion
// on, because earlier tests may have left instant or reduced animation set, and then nothing would
// tick.
class AnimationCost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ViewEnvironment::current().setClock(&m_clock);
        ViewEnvironment::current().setInstantAnimations(false);
        ViewEnvironment::current().setReduceMotion(false);
        ViewEnvironment::current().setAppearance(Appearance::light);
    }
    void TearDown() override
    {
        // The appearance is restored here as well, since a fatal assertion in the middle of a dark
        // case would otherwise leave later tests dark. The clock is unset before m_clock is
        // destroyed with the fixture.
        ViewEnvironment::current().setAppearance(Appearance::light);
        ViewEnvironment::current().setClock(nullptr);
    }

    // The view as a window of its own, once the window system shows it.
    template <class View> static void showExposed(View& view)
    {
        view.show();
        // A fatal failure here returns from this helper only; the calling test carries on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    VirtualClock m_clock;
};

TEST_F(AnimationCost, FramesComeOnlyWhileTheViewCanBeSeen)
{
    QWidget view;
    view.resize(40, 40);
    FrameTimer frames(&view);
    QSignalSpy ticks(&frames, &FrameTimer::tick);
    frames.start();
    // Started but not yet ticking: start() records the wish, and visibility decides whether frames
    // come.
    EXPECT_FALSE(frames.isTicking()) << "not on screen yet";

    showExposed(view);
    EXPECT_TRUE(frames.isTicking());
    // The virtual clock stands still here, so the tick has to come from the running event loop.
    EXPECT_TRUE(ticks.wait(5000)) << "ticks once on screen";

    struct Change
    {
        const char* name;
        std::function<void()> away;
        std::function<void()> back;
    };
    // Each entry undoes its own change, so the next one begins with a visible, ticking view.
    // start() is not called again, so the timer must resume by itself.
    const Change kChanges[] = {
        {"minimised", [&] { view.setWindowState(Qt::WindowMinimized); },
            [&] { view.setWindowState(Qt::WindowNoState); }},
        {"covered by other windows", [&] { WindowSight::shared().setCovered(view.windowHandle(), true); },
            [&] { WindowSight::shared().setCovered(view.windowHandle(), false); }},
        {"hidden", [&] { view.hide(); }, [&] { view.show(); }},
    };
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.name);
        change.away();
        // Window state changes may reach the widget only through later events, hence polling
        // rather than an immediate check.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frames.isTicking(); }, 5000));
        change.back();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frames.isTicking(); }, 5000));
    }

    // The view is still visible at this point, so only stop() can account for the silence.
    frames.stop();
    EXPECT_FALSE(frames.isTicking());
}

TEST_F(AnimationCost, AnIllustrationStopsTickingWhenItsWindowIsMinimisedAndResumesItsLoop)
{
    SuiteMockup view;
    showExposed(view);
    EXPECT_TRUE(view.isTicking());
    view.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isTicking(); }, 5000));
    view.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isTicking(); }, 5000));
}

TEST_F(AnimationCost, KeptFramesAreDrawnAgainWhenTheAppearanceOrThePlaceChanges)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        std::function<void(QWidget&)> move;
    };
    const Case kCases[] = {
        {"illustration", [] { return std::make_unique<SuiteMockup>(); }, [](QWidget&) {}},
        {"backdrop",
            [] {
                auto backdrop = std::make_unique<SplashBackdrop>(0);
                backdrop->resize(320, 240);
                return backdrop;
            },
            [](QWidget& view) { static_cast<SplashBackdrop&>(view).setPage(2, false); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto view = c.make();
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        // This grab gives the view a light frame to keep, which the dark grab must then not reuse.
        const QImage light = view->grab().toImage();

        ViewEnvironment::current().setAppearance(Appearance::dark);
        c.move(*view);
        const QImage dark = view->grab().toImage();
        EXPECT_NE(dark, light);
        const auto fresh = c.make();
        fresh->setAttribute(Qt::WA_DontShowOnScreen);
        // The fresh view is moved before it is shown and has never drawn in light, so it serves as
        // the reference. Differing from the light image alone would let a partly stale frame pass.
        c.move(*fresh);
        fresh->show();
        EXPECT_EQ(dark, fresh->grab().toImage());
        ViewEnvironment::current().setAppearance(Appearance::light);
    }
}

} // namespace
} // namespace vantrel

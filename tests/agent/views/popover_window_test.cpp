/*
 * Opens a real popover window beside a tray icon or with no icon, and checks where it lands on a
 * small screen. The screen's available area is injected through a callback, so no test depends on
 * the real display. Content starts as a short card or as the tall overview, and setInputs switches
 * between them while the window is hidden or open. The last test calls the centring function
 * directly, without a window.
 */
#include "agent/views/popover/content_view.h"
#include "agent/views/popover/popover_placement.h"
#include "agent/views/popover/popover_window.h"
#include "agent/views/view_environment.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A 1366 × 768 screen with a 27-point panel along its top or its bottom edge, the tray icon in the panel.
struct Desktop
{
    const char* name;
    QRect area;
    QRect icon;
    bool panelAtBottom;
};
const Desktop kDesktops[] = {
    {"top panel", QRect(0, 27, 1366, 741), QRect(1300, 2, 22, 22), false},
    {"bottom panel", QRect(0, 0, 1366, 741), QRect(1300, 743, 22, 22), true},
};

// With the top panel the icon ends at y 23, so the window must start at 23 + 1 + 6 = 30. With the
// bottom panel the icon starts at 743, so the window's last row must be 736.
constexpr int kGap = 6;

class PopoverWindowTest : public ::testing::Test
{
protected:
    // The view environment is shared by the whole process, so the destructor switches animations
    // back on for later tests.
    PopoverWindowTest() { ViewEnvironment::current().setInstantAnimations(true); }
    ~PopoverWindowTest() override { ViewEnvironment::current().setInstantAnimations(false); }

    static PopoverChildren children()
    {
        const auto make = [] {
            auto widget = std::make_unique<QWidget>();
            widget->setMinimumHeight(40);
            return widget;
        };
        return {make, make, make, [](std::function<void()>) { return std::make_unique<QWidget>(); }, make, make};
    }

    // The two inputs differ only in the first flag, which alone decides between card and overview
    // here.
    static constexpr PopoverInputs kLinked {true, false, false, std::nullopt};
    static constexpr PopoverInputs kNotLinked {false, false, false, std::nullopt};

    // Opened beside the icon: inside the screen's available area, next to the icon on the panel's side.
    static void expectBesideIcon(const QWidget& window, const Desktop& desktop)
    {
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 in both gap checks.
        const QRect placed = window.geometry();
        EXPECT_TRUE(desktop.area.contains(placed)) << placed.y() << "+" << placed.height();
        if (desktop.panelAtBottom)
            EXPECT_EQ(placed.bottom() + 1 + kGap, desktop.icon.top());
        else
            EXPECT_EQ(placed.top(), desktop.icon.bottom() + 1 + kGap);
    }
};

// Linking while the popover is closed turns the small "Finish setting up" card into the 660-point overview:
// the next opening is placed from that height, not from the card's.
TEST_F(PopoverWindowTest, OpensFromTheSizeItHasWhenShownOnTopAndBottomPanels)
{
    for (const Desktop& desktop : kDesktops) {
        SCOPED_TRACE(desktop.name);
        auto* content = new ContentView(children(), kNotLinked);
        PopoverWindow window(content, nullptr, [&](QPoint) { return desktop.area; });

        window.openAt(desktop.icon);
        ASSERT_TRUE(window.isVisible());
        EXPECT_LT(window.height(), 400);
        expectBesideIcon(window, desktop);
        window.hide();

        content->setInputs(kLinked);
        window.openAt(desktop.icon);
        EXPECT_EQ(window.size(), QSize(400, 660));
        expectBesideIcon(window, desktop);
        window.hide();
    }
}

TEST_F(PopoverWindowTest, ContentThatGrowsWhileOpenIsPlacedAgainInsideTheScreen)
{
    for (const Desktop& desktop : kDesktops) {
        SCOPED_TRACE(desktop.name);
        auto* content = new ContentView(children(), kNotLinked);
        PopoverWindow window(content, nullptr, [&](QPoint) { return desktop.area; });
        window.openAt(desktop.icon);

        content->setInputs(kLinked);
        // The new height arrives some time after setInputs, so the placement is checked only once
        // the window has reached it.
        ASSERT_TRUE(test::spinUntil([&] { return window.height() == 660; }));
        expectBesideIcon(window, desktop);
        window.hide();
    }
}

TEST_F(PopoverWindowTest, WithoutATrayItOpensInTheMiddleOfTheScreen)
{
    const QRect area(0, 0, 1366, 741);
    PopoverWindow window(new ContentView(children(), kLinked), nullptr, [&](QPoint) { return area; });
    window.openAt(std::nullopt);
    // (1366 - 400) / 2 = 483 and (741 - 660) / 2 = 40.5, which rounds up to 41.
    EXPECT_EQ(window.geometry(), QRect(483, 41, 400, 660));
    window.hide();
}

TEST(PopoverGeometry, CentredWithoutATrayAndKeptOnASmallScreen)
{
    EXPECT_EQ(centredPopoverGeometry({400, 660}, QRect(0, 27, 1920, 1053)), QRect(760, 224, 400, 660));
    // Centring would give x 1870 and y -80; both are held at the area's top left corner, and the
    // size is not reduced.
    EXPECT_EQ(centredPopoverGeometry({400, 660}, QRect(1920, 0, 300, 500)), QRect(1920, 0, 400, 660));
}

} // namespace
} // namespace vantrel

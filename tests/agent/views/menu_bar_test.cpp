#include "agent/views/popover/menu_bar_glyph.h"
#include "agent/views/popover/menu_bar_label.h"
#include "agent/views/view_environment.h"
#include "core/kit/clock.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel {
namespace {

using Destination = EntitlementGate::Destination;

TEST(MenuBarAccessibilityLabel, NamesTheStateAndTheUnseenOutcomesOfALinkedComputer)
{
    struct Case
    {
        const char* name;
        bool linked;
        ProtectionStatus status;
        int unseen;
        const char* text;
    };
    const Case cases[] = {
        {"not linked ignores the count", false, ProtectionStatus::on, 3, "Vantrel AI Blocker, setup needed"},
        {"on", true, ProtectionStatus::on, 0, "Vantrel AI Blocker, blocking on"},
        {"connecting", true, ProtectionStatus::connecting, 0, "Vantrel AI Blocker, starting"},
        {"off", true, ProtectionStatus::off, 0, "Vantrel AI Blocker, blocking off"},
        {"stopping", true, ProtectionStatus::stopping, 0, "Vantrel AI Blocker, blocking off"},
        {"unavailable", true, ProtectionStatus::unavailable, 0, "Vantrel AI Blocker, blocking off"},
        {"one update", true, ProtectionStatus::on, 1, "Vantrel AI Blocker, blocking on, 1 new access request update"},
        {"twelve updates", true, ProtectionStatus::off, 12,
            "Vantrel AI Blocker, blocking off, 12 new access request updates"},
        {"a negative count adds nothing", true, ProtectionStatus::on, -2, "Vantrel AI Blocker, blocking on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menuBarAccessibilityLabel(c.linked, c.status, c.unseen), QString::fromUtf8(c.text));
    }
}

QImage glyph(int unseen, int side, const QColor& panel = Qt::transparent)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(panel);
    QPainter painter(&image);
    paintMenuBarGlyph(painter, QRectF(0, 0, side, side), unseen);
    return image;
}

// The pixels of the glyph that stand out from the panel: a difference in lightness a reader sees at once.
int contrastingPixels(const QImage& shot, const QColor& panel)
{
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (std::abs(shot.pixelColor(x, y).lightnessF() - panel.lightnessF()) > 0.5)
                ++count;
        }
    }
    return count;
}

TEST(MenuBarGlyph, ReadsOnLightAndDarkPanelsAlike)
{
    for (const int side : {18, 36}) {
        SCOPED_TRACE(side);
        const int light = contrastingPixels(glyph(0, side, QColor(0xf2, 0xf2, 0xf2)), QColor(0xf2, 0xf2, 0xf2));
        const int dark = contrastingPixels(glyph(0, side, QColor(0x1f, 0x1f, 0x22)), QColor(0x1f, 0x1f, 0x22));
        // A good part of the canvas either way, and neither panel loses most of the glyph.
        EXPECT_GT(light, side * side / 8);
        EXPECT_GT(dark, side * side / 8);
        EXPECT_GT(std::min(light, dark) * 3, std::max(light, dark));
    }
}

TEST(MenuBarGlyph, CarriesTheDotWithAClearedRingOnlyWhileOutcomesAreUnseen)
{
    for (const int side : {18, 36}) {
        SCOPED_TRACE(side);
        const QImage plain = glyph(0, side);
        const QImage badged = glyph(5, side);
        const double scale = side / kMenuBarGlyphSide;
        const QPoint dotCentre(int((18 - 0.5 - 2.75) * scale), int((0.5 + 2.75) * scale));

        EXPECT_EQ(badged.pixelColor(dotCentre).rgb(), menuBarBadgeColor().rgb());
        EXPECT_NE(plain.pixelColor(dotCentre).rgb(), menuBarBadgeColor().rgb());

        // The shield is cleared in the ring between the dot and its outer edge.
        int cleared = 0;
        const QPointF centre((18 - 0.5 - 2.75) * scale, (0.5 + 2.75) * scale);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const double distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) / scale;
                if (distance > 3.1 && distance < 3.7 && plain.pixelColor(x, y).alpha() == 255) {
                    ++cleared;
                    // Cleared but for the antialiased edge of the clearing disc.
                    EXPECT_LE(badged.pixelColor(x, y).alpha(), 40) << x << "," << y;
                }
            }
        }
        EXPECT_GT(cleared, 0);
    }
}

TEST(NeedsOnboarding, ShowsTheWindowWhileLinkingOrWhileOnboardingLeadsWithoutAManagedSetUp)
{
    struct Case
    {
        const char* name;
        SurfaceInputs inputs;
        bool needed;
    };
    const Case cases[] = {
        {"linking", {true, Destination::main, true, false}, true},
        {"onboarding, not linked", {false, Destination::onboarding, false, false}, true},
        {"onboarding, linked", {false, Destination::onboarding, true, true}, true},
        {"onboarding while a profile enrolls", {false, Destination::onboarding, false, true}, false},
        {"main", {false, Destination::main, true, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(needsOnboarding(c.inputs), c.needed);
    }
}

class MenuBarLabelTest : public ::testing::Test
{
protected:
    MenuBarLabelTest() { ViewEnvironment::current().setClock(&clock); }
    ~MenuBarLabelTest() override { ViewEnvironment::current().setClock(nullptr); }

    std::unique_ptr<MenuBarLabel> makeLabel(bool uninstallMode = false)
    {
        return std::make_unique<MenuBarLabel>(requests,
            MenuBarLabel::Hooks {
                [this] { return inputs; },
                [this] { ++popovers; },
                [this] { ++onboardings; },
                uninstallMode,
            });
    }

    VirtualClock clock;
    SurfaceRequests requests;
    SurfaceInputs inputs {false, Destination::main, true, false};
    int popovers = 0;
    int onboardings = 0;
};

TEST_F(MenuBarLabelTest, ServesEachRequestOnceWithTheSurfaceTheSessionCallsFor)
{
    struct Case
    {
        const char* name;
        SurfaceInputs inputs;
        bool popover;
    };
    const Case cases[] = {
        {"linked, main", {false, Destination::main, true, false}, true},
        {"a profile enrolls an unlinked computer", {false, Destination::onboarding, false, true}, true},
        {"a link in progress", {true, Destination::main, true, false}, false},
        {"not linked", {false, Destination::onboarding, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = makeLabel();
        label->appear();
        popovers = onboardings = 0;
        inputs = c.inputs;

        requests.raise();
        requests.raise(); // two raises before the label reacts still bring up one surface
        QCoreApplication::processEvents();
        clock.advance(MenuBarLabel::kPopoverDelay - std::chrono::milliseconds(1));
        EXPECT_EQ(popovers, 0);
        EXPECT_EQ(onboardings, c.popover ? 0 : 1);
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(popovers, c.popover ? 1 : 0);
        EXPECT_FALSE(requests.isPending());
    }
}

TEST_F(MenuBarLabelTest, ARequestRaisedBeforeTheLabelAppearsIsServedOnAppearance)
{
    requests.raise();
    auto label = makeLabel();
    label->appear();
    clock.advance(MenuBarLabel::kPopoverDelay);
    EXPECT_EQ(popovers, 1);
}

TEST_F(MenuBarLabelTest, AnUninstallRunOpensNothingAndLeavesTheRequestPending)
{
    inputs = {false, Destination::onboarding, false, false};
    auto label = makeLabel(true);
    label->appear();
    requests.raise();
    QCoreApplication::processEvents();
    clock.advance(MenuBarLabel::kPopoverDelay);
    EXPECT_EQ(popovers + onboardings, 0);
    EXPECT_TRUE(requests.isPending());
}

TEST_F(MenuBarLabelTest, APopoverDueAfterTheLabelWentAwayIsNotOpened)
{
    auto label = makeLabel();
    label->appear();
    requests.raise();
    QCoreApplication::processEvents();
    label.reset();
    clock.advance(MenuBarLabel::kPopoverDelay);
    EXPECT_EQ(popovers, 0);
}

TEST_F(MenuBarLabelTest, ReconsidersOnboardingOnlyWhenItsReasonsChange)
{
    auto label = makeLabel();
    label->inputsChanged(); // before the first showing nothing is watched yet
    EXPECT_EQ(onboardings, 0);
    label->appear();
    EXPECT_EQ(onboardings, 0);

    inputs.isLinking = true; // not one of the watched reasons
    label->inputsChanged();
    EXPECT_EQ(onboardings, 0);

    inputs.isLinking = false;
    inputs.destination = Destination::onboarding;
    label->inputsChanged();
    EXPECT_EQ(onboardings, 1);
    label->inputsChanged(); // nothing changed since
    EXPECT_EQ(onboardings, 1);

    inputs.opensAtLinkWall = true;
    label->inputsChanged();
    EXPECT_EQ(onboardings, 2);
}

} // namespace
} // namespace vantrel

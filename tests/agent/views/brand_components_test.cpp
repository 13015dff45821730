/*
 * Checks the popover's buttons, notice banner and wordmark through the values they compute rather
 * than through rendered pixels. Button looks are read first from the style for fixed press
 * amounts, then from a live button as mouse events and a virtual clock drive it. Banner and
 * wordmark tests compare layouts and sizes for given widths. Text measurements depend on the
 * fonts, so these are registered before the first test runs.
 */
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_wordmark.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/notice_banner.h"
#include "agent/views/view_environment.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Font registration is done once for the suite, while instant animation is switched on and off
// around each test because the environment is shared by the process.
class BrandComponents : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerBrandFonts(); }
    void SetUp() override { ViewEnvironment::current().setInstantAnimations(true); }
    void TearDown() override { ViewEnvironment::current().setInstantAnimations(false); }
};

} // namespace

TEST_F(BrandComponents, PressableStyleLooks)
{
    const PressableButtonStyle style;
    struct Case
    {
        const char* name;
        double pressed;
        bool enabled;
        ButtonLook look;
    };
    // Being disabled replaces the pressed opacity instead of multiplying it: pressed and disabled
    // gives 0.5, not 0.85 × 0.5 = 0.425. The scale still follows the press, at 0.97.
    const Case cases[] = {
        {"released", 0, true, {1, 1}},
        {"pressed", 1, true, {0.97, 0.85}},
        {"disabled", 0, false, {1, 0.5}},
        {"disabled while pressed", 1, false, {0.97, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ButtonLook look = style.look(c.pressed, c.enabled);
        EXPECT_DOUBLE_EQ(look.scale, c.look.scale);
        EXPECT_DOUBLE_EQ(look.opacity, c.look.opacity);
    }
    EXPECT_EQ(PlainPointerButtonStyle().look(1, true), (ButtonLook {1, 0.7}));
    EXPECT_EQ(PlainPointerButtonStyle().look(0, true), (ButtonLook {1, 1}));
}

TEST_F(BrandComponents, PressAnimatesAlongTheClockAndDisablingDropsThePointer)
{
    // Overrides the fixture's instant animations, as the intermediate values below exist only
    // while a press is animated.
    ViewEnvironment::current().setInstantAnimations(false);
    VirtualClock clock;
    ViewEnvironment::current().setClock(&clock);
    StyledButton button(std::make_unique<PressableButtonStyle>(), primaryButtonLabel(QStringLiteral("Turn on")));
    button.resize(button.sizeHint().expandedTo(QSize(300, 0)));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    // No time has passed on the clock since the press, so the look is still the released one.
    EXPECT_DOUBLE_EQ(button.currentLook().opacity, 1);
    clock.advance(std::chrono::milliseconds(75));
    EXPECT_LT(button.currentLook().opacity, 1);
    EXPECT_GT(button.currentLook().opacity, 0.85);
    // At 75 ms the opacity lies between 1 and 0.85; by 175 ms the press must have settled exactly
    // on its end values.
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(button.currentLook(), (ButtonLook {0.97, 0.85}));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(button.currentLook(), (ButtonLook {1, 1}));

    button.setEnabled(false);
    EXPECT_NE(button.cursor().shape(), Qt::PointingHandCursor);
    // The disabled opacity applies at once, without the clock moving.
    EXPECT_DOUBLE_EQ(button.currentLook().opacity, 0.5);
    button.setEnabled(true);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    // The clock is local to this test, so the environment must let go of it before it goes out of
    // scope.
    ViewEnvironment::current().setClock(nullptr);
}

TEST_F(BrandComponents, PillTakesClicksInsideItsRoundedShapeOnly)
{
    StyledButton button(std::make_unique<PressableButtonStyle>(), secondaryButtonLabel(QStringLiteral("Not now")));
    button.resize(300, button.sizeHint().height());
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    // This point is within the widget's rectangle but outside the curve of its corner, so the
    // click must not count.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicks, 1);
}

TEST_F(BrandComponents, BannerWithoutTitleHasNoEmptyLineAndLongMessagesGrowIt)
{
    const QString message = QStringLiteral("Protection could not start.");
    const NoticeBanner withTitle(QStringLiteral("Something went wrong"), message);
    const NoticeBanner plain(std::nullopt, message);
    EXPECT_FALSE(plain.layoutFor(320).title);
    // With no title the message begins directly at the 14-point top inset, with no gap reserved
    // for a missing line.
    EXPECT_DOUBLE_EQ(plain.layoutFor(320).message.top(), 14);
    EXPECT_LT(plain.heightForWidth(320), withTitle.heightForWidth(320));

    // Each of the twelve spaces is replaced by the message and a space, giving twelve sentences
    // that have to wrap.
    const NoticeBanner longer(std::nullopt, QString(12, u' ').replace(u' ', message + u' '));
    EXPECT_GT(longer.heightForWidth(320), plain.heightForWidth(320));
    EXPECT_GT(longer.heightForWidth(200), longer.heightForWidth(320));
    // The height is the message's bottom plus 14, rounded up so that a fractional line height is
    // not cut off.
    EXPECT_EQ(longer.heightForWidth(320), int(std::ceil(longer.layoutFor(320).message.bottom() + 14)));
}

TEST_F(BrandComponents, WordmarkShrinksToSeventyPercentBeforeTruncating)
{
    struct Case
    {
        const char* name;
        double available;
        BrandWordmark::TextFit fit;
    };
    // The text is 200 wide in every case. With 160 available it scales to 160 / 200 = 0.8, and 140
    // gives exactly the 0.7 floor. With 100 it would need 0.5, so it stays at 0.7, takes 140 and
    // is truncated.
    const Case cases[] = {
        {"room to spare", 300, {1, false}},
        {"exactly fits", 200, {1, false}},
        {"shrinks", 160, {0.8, false}},
        {"at the limit", 140, {0.7, false}},
        {"truncates below it", 100, {0.7, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BrandWordmark::TextFit fit = BrandWordmark::fitText(c.available, 200);
        EXPECT_DOUBLE_EQ(fit.scale, c.fit.scale);
        EXPECT_EQ(fit.truncated, c.fit.truncated);
    }
    const BrandWordmark wordmark(26, 40, 8);
    EXPECT_GE(wordmark.sizeHint().height(), 40);
    EXPECT_LT(wordmark.minimumSizeHint().width(), wordmark.sizeHint().width());
    EXPECT_EQ(AppResetTapModifier::apply(const_cast<BrandWordmark*>(&wordmark)), &wordmark);
}

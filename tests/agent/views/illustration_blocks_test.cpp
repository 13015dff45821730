/*
 * Tests the painted parts of the linking illustrations by drawing them into transparent images and
 * by asking them for their geometry. Whole pictures are compared where two states must look alike
 * or different, and a single pixel where one spot decides. The fixture registers the fonts once,
 * before its tests draw text; the colour mixing test draws nothing and does without it.
 */
#include "agent/views/linking/mini_composer.h"
#include "agent/views/linking/pro_control_tiles.h"
#include "agent/views/linking/screen_frame.h"
#include "agent/views/linking/splash_chip.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/design_tokens.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel {
namespace {

QImage render(QSize size, const std::function<void(QPainter&)>& paint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The image starts transparent, so a pixel nobody painted has alpha 0, which the badge test
    // relies on.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return image;
}

// Allows a difference of up to 5 out of 255 in a channel, alpha included, so small rounding in the
// painting does not fail a test.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 && std::abs(a.blue() - b.blue()) < 6
        && std::abs(a.alpha() - b.alpha()) < 6;
}

class IllustrationBlocks : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerBrandFonts(); }
};

// A faint tint on its way to an opaque colour never looks stronger than the tint itself.
TEST(MixColor, MovesBetweenItsEndsAsSeenOverTheBackground)
{
    const QColor white(255, 255, 255);
    const QColor faintBlue(0, 0, 255, 30);
    // The red that is seen when the colour lies over white. White gives 1; the faint blue has no
    // red of its own and an alpha of 30, so it gives 1 - 30 / 255, about 0.88, which is the floor
    // for the whole way.
    const auto redOverWhite = [&](const QColor& c) { return c.redF() * c.alphaF() + (1 - c.alphaF()); };
    double last = redOverWhite(mixColor(white, faintBlue, 0));
    EXPECT_DOUBLE_EQ(last, 1);
    // Repeatedly adding 0.1 does not land exactly on 1, so the bound leaves some slack for the
    // last step. Red may stay or fall from step to step, with tiny allowances for rounding.
    for (double t = 0.1; t <= 1.0001; t += 0.1) {
        const double red = redOverWhite(mixColor(white, faintBlue, t));
        EXPECT_LT(red, last + 1e-6) << t;
        EXPECT_GE(red, redOverWhite(faintBlue) - 1e-3) << t;
        last = red;
    }
    EXPECT_EQ(mixColor(white, faintBlue, 1.4), mixColor(white, faintBlue, 1)) << "colours do not overshoot";
}

TEST_F(IllustrationBlocks, AnInactiveChipLooksTheSameWhateverItsTint)
{
    const auto chip = [](BrandColor tint, double active) {
        return render({200, 40}, [&](QPainter& p) {
            SplashChip {QStringLiteral("iphone"), QStringLiteral("iPhone & iPad"), tint, active}.paint(p, {100, 20});
        });
    };
    EXPECT_EQ(chip(BrandColor::Brand, 0), chip(BrandColor::Danger, 0));
    // These two inequalities keep the check above from being met by a chip that ignores its tint
    // and its activity altogether.
    EXPECT_NE(chip(BrandColor::Brand, 1), chip(BrandColor::Danger, 1));
    EXPECT_NE(chip(BrandColor::Brand, 0), chip(BrandColor::Brand, 1));
}

TEST_F(IllustrationBlocks, TheProtectedBadgeOverhangsTheTopTrailingCornerOnlyWhileBlocked)
{
    const ScreenFrame frame {{76, 140}, 18, 0};
    const QPointF origin(20, 20);
    // The centre is 12 in from the corner and 9 back out: (93, 17), while the screen's top right
    // corner is at (96, 20).
    EXPECT_EQ(frame.badgeCentre(origin), QPointF(20 + 76 - 12 + 9, 20 + 12 - 9));
    const auto shot = [&](double blocked) {
        return render({140, 200}, [&](QPainter& p) {
            ScreenFrame {frame.size, frame.radius, blocked}.paint(p, origin, [](QPainter&, const QRectF&) {});
        });
    };
    // Below the check mark, inside the badge's disc and outside the screen.
    const QPoint disc = (frame.badgeCentre(origin) + QPointF(8, -6)).toPoint();
    // The pixel probed is (101, 11), beyond that corner, so nothing but the badge can colour it.
    EXPECT_EQ(shot(0).pixelColor(disc).alpha(), 0);
    EXPECT_TRUE(near(shot(1).pixelColor(disc), brandColor(BrandColor::Brand)))
        << shot(1).pixelColor(disc).name().toStdString();
}

TEST_F(IllustrationBlocks, TheCompactComposerIsATallerBarAcrossTheWholeArea)
{
    const QRectF area(9, 58, 58, 70);
    // Both bars end at the bottom of the area, 58 + 70 = 128: the compact one is 98 + 30, the
    // other 104 + 24.
    EXPECT_EQ((MiniComposer {0, true}.barRect(area)), QRectF(9, 98, 58, 30));
    EXPECT_EQ((MiniComposer {1, false}.barRect(area)), QRectF(9, 104, 58, 24));
}

TEST_F(IllustrationBlocks, ThePlanTilePairsRowsWithServicesUpToTheShorterList)
{
    const auto height = [](std::size_t rows) {
        return PlanTile {QStringLiteral("This computer"), QStringLiteral("desktopcomputer"), 1,
            std::vector<Change<PlanRowState>>(rows, {PlanRowState::blocked, PlanRowState::blocked, 1}), 0}
            .idealHeight();
    };
    // Two more rows add two row heights and two gaps of 6. Going from four to six adds nothing, as
    // there are only four services to pair them with.
    EXPECT_DOUBLE_EQ(height(2) + 2 * (PlanRow::kHeight + 6), height(4));
    EXPECT_DOUBLE_EQ(height(6), height(4));
    // Painting more rows than services draws the four services only.
    const auto shot = [](std::size_t rows) {
        return render({200, 260}, [&](QPainter& p) {
            PlanTile {QStringLiteral("This computer"), QStringLiteral("desktopcomputer"), 1,
                std::vector<Change<PlanRowState>>(rows, {PlanRowState::pending, PlanRowState::pending, 1}), 0}
                .paint(p, {20, 30, PlanTile::kWidth, 200});
        });
    };
    EXPECT_EQ(shot(6), shot(4));
}

} // namespace
} // namespace vantrel

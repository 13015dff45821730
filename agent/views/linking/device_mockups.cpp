/*
 * Paints three miniature devices with QPainter, each as a screen frame, page content and, for two
 * of them, a stand or base. A `paint` method places the frame from the device's overall size and
 * hands `ScreenFrame` a callback, which draws the content into the rectangle it is given. The same
 * `blocked` level goes to the frame and the content, so both change in step. Nothing is kept
 * between calls, so a moment of the animation depends only on `blocked`, the centre and the
 * current colours.
 */
#include "agent/views/linking/device_mockups.h"

#include "agent/views/linking/illustration_painting.h"
#include "agent/views/linking/mini_composer.h"
#include "agent/views/linking/screen_frame.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/symbols.h"

namespace vantrel {

namespace {

constexpr QSizeF kMacScreen {150, 96};
constexpr QSizeF kMacNeck {16, 14};
constexpr QSizeF kMacFoot {60, 5};
constexpr QSizeF kLaptopScreen {196, 122};
constexpr QSizeF kLaptopBase {224, 9};
constexpr QSizeF kPhoneScreen {76, 140};

// Looked up on each call rather than held in a constant, so a change of brand colours shows at the
// next paint. It is translucent, so parts that overlap come out darker.
QColor stand()
{
    return brandColor(BrandColor::InkMuted, 0.35);
}

void paintDesktopScreen(QPainter& painter, const QRectF& screen, double blocked)
{
    const QRectF inner = screen.adjusted(10, 10, -10, -10);
    constexpr double kBarHeight = 7;
    constexpr double kSpacing = 8;
    // The bottom edge moves up by the inner height less the bar's: at an inner height of 76 the
    // shift is 7 - 76 = -69, which leaves a bar 7 high at the top.
    painter.fillPath(
        capsule(inner.adjusted(24, 0, -24, kBarHeight - inner.height())), brandColor(BrandColor::InkMuted, 0.14));
    MiniComposer {blocked, false}.paint(painter, inner.adjusted(0, kBarHeight + kSpacing, 0, 0));
}

void paintLaptopScreen(QPainter& painter, const QRectF& screen, double blocked)
{
    const QRectF inner = screen.adjusted(12, 12, -12, -12);
    constexpr double kDot = 6;
    constexpr double kSpacing = 5;
    constexpr double kSymbolPoints = 10;
    // The symbol's side sets the toolbar's height, and the dots and address bar are centred on its
    // middle, so a new symbol size moves the whole row and the composer below it.
    const double toolbarHeight = symbolSide(kSymbolPoints);
    const double middle = inner.top() + toolbarHeight / 2;
    double x = inner.left();
    for (int dot = 0; dot < 3; ++dot) {
        painter.fillPath(circle({x + kDot / 2, middle}, kDot), brandColor(BrandColor::InkMuted, 0.25));
        x += kDot + kSpacing;
    }
    const double symbolLeft = inner.right() - toolbarHeight;
    // After three dots `x` is 33 past the inner left edge, so the bar starts at 39. Its width is
    // worked back from the symbol and ends 5 + 6 = 11 short of it; a much narrower screen would
    // make the width negative.
    painter.fillPath(capsule(QRectF(x + 6, middle - 4, symbolLeft - kSpacing - 6 - (x + 6), 8)),
        brandColor(BrandColor::InkMuted, 0.14));
    // `mixColor` clamps its progress, so a `blocked` above 1 leaves the symbol at the full brand
    // colour.
    paintSymbolAt(painter, QStringLiteral("puzzlepiece.extension.fill"), {symbolLeft + toolbarHeight / 2, middle},
        kSymbolPoints, mixColor(brandColor(BrandColor::InkMuted, 0.5), brandColor(BrandColor::Brand), blocked));
    MiniComposer {blocked, false}.paint(painter, inner.adjusted(0, toolbarHeight + 10, 0, 0));
}

void paintPhoneScreen(QPainter& painter, const QRectF& screen, double blocked)
{
    const double centreX = screen.center().x();
    painter.fillPath(capsule(QRectF(centreX - 12, screen.top() + 8, 24, 5)), brandColor(BrandColor::InkMuted, 0.3));
    // Below the 5 high pill at 8 comes a gap of 10, so the text lines start 23, 33 and 43 under
    // the screen's top.
    double y = screen.top() + 8 + 5 + 10;
    for (const double width : {40.0, 52.0, 32.0}) {
        painter.fillPath(
            continuousRoundedRect({screen.left() + 10, y, width, 5}, 3), brandColor(BrandColor::InkMuted, 0.18));
        y += 5 + 5;
    }
    // This rectangle keeps the screen's top edge and so spans the text lines too; the composer is
    // painted after them.
    MiniComposer {blocked, true}.paint(painter, screen.adjusted(9, 0, -9, -12));
}

} // namespace

QSizeF MacMockup::size()
{
    return {kMacScreen.width(), kMacScreen.height() + kMacNeck.height() + kMacFoot.height()};
}

void MacMockup::paint(QPainter& painter, QPointF centre) const
{
    const QRectF frame = centredRect(centre, size());
    ScreenFrame {kMacScreen, 10, blocked}.paint(
        painter, frame.topLeft(), [&](QPainter& p, const QRectF& screen) { paintDesktopScreen(p, screen, blocked); });
    // Neck and foot are stacked edge to edge, 96 and 110 below the frame's top. An overlap would
    // show as a darker band in the translucent colour.
    const double neckTop = frame.top() + kMacScreen.height();
    QPainterPath neck;
    neck.addRect(QRectF(QPointF(centre.x() - kMacNeck.width() / 2, neckTop), kMacNeck));
    painter.fillPath(neck, stand());
    painter.fillPath(
        capsule(QRectF(QPointF(centre.x() - kMacFoot.width() / 2, neckTop + kMacNeck.height()), kMacFoot)), stand());
}

QSizeF LaptopMockup::size()
{
    return {kLaptopBase.width(), kLaptopScreen.height() + kLaptopBase.height()};
}

void LaptopMockup::paint(QPainter& painter, QPointF centre) const
{
    const QRectF frame = centredRect(centre, size());
    // The screen is centred on its own width because the base is wider: (224 - 196) / 2 = 14 stick
    // out on either side.
    ScreenFrame {kLaptopScreen, 12, blocked}.paint(painter, {centre.x() - kLaptopScreen.width() / 2, frame.top()},
        [&](QPainter& p, const QRectF& screen) { paintLaptopScreen(p, screen, blocked); });
    const QRectF base(QPointF(frame.left(), frame.bottom() - kLaptopBase.height()), kLaptopBase);
    painter.fillPath(continuousRoundedRect(base, 3), stand());
    // The same translucent colour laid over the base makes the notch visible: two layers of 0.35
    // cover 1 - 0.65 * 0.65, about 0.58.
    painter.fillPath(capsule(centredRect(base.center(), {40, 3})), stand());
}

void PhoneMockup::paint(QPainter& painter, QPointF centre) const
{
    ScreenFrame {kPhoneScreen, 18, blocked}.paint(painter, centredRect(centre, kPhoneScreen).topLeft(),
        [&](QPainter& p, const QRectF& screen) { paintPhoneScreen(p, screen, blocked); });
}

} // namespace vantrel

/*
 * Draws a small browser window around a given centre, from back to front: shadow and frame, title
 * bar with three dots and an address bar, then two bars standing in for page text. Only the
 * address takes part in the crossfade; the rest is the same at any progress. Positions derive from
 * the frame, so the picture moves as a whole with the centre.
 */
#include "agent/views/linking/browser_window_mockup.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/symbols.h"

namespace vantrel {

namespace {

constexpr QSizeF kSize {240, 160};
constexpr double kPadding = 10;
constexpr double kDot = 8;
constexpr double kDotSpacing = 5;
constexpr double kBarHeight = 24;
constexpr double kBarPadding = 8;

void paintAddress(QPainter& painter, const BrowserAddress& address, const QRectF& bar)
{
    constexpr double kSymbolPoints = 10;
    const double side = symbolSide(kSymbolPoints);
    const double middle = bar.center().y();
    // The text starts after the symbol's side, the same for both symbols, so the host does not
    // shift sideways between addresses.
    const double left = bar.left() + kBarPadding;
    paintSymbolAt(painter, address.isAI ? QStringLiteral("sparkles") : QStringLiteral("globe"),
        {left + side / 2, middle}, kSymbolPoints, brandColor(BrandColor::InkMuted));
    paintTextLine(
        painter, address.host, systemFont(11, QFont::DemiBold), left + side + 6, middle, brandColor(BrandColor::Ink));
}

} // namespace

void BrowserWindowMockup::paint(QPainter& painter, QPointF centre) const
{
    const QRectF frame = centredRect(centre, kSize);
    const QPainterPath shape = continuousRoundedRect(frame, 12);
    paintShadow(painter, shape, {black(0.12), 16, {0, -4}});
    fillAndStroke(painter, shape, brandColor(BrandColor::Surface), brandColor(BrandColor::Border));

    const double titleMiddle = frame.top() + kPadding + kBarHeight / 2;
    double x = frame.left() + kPadding;
    for (int dot = 0; dot < 3; ++dot) {
        painter.fillPath(circle({x + kDot / 2, titleMiddle}, kDot), brandColor(BrandColor::InkMuted, 0.3));
        x += kDot + kDotSpacing;
    }
    // The loop ends with a dot gap too many; this widens that 5 to the full padding of 10. The bar
    // then starts 54 from the frame's left edge and is 240 - 10 - 54 = 176 wide.
    x += kPadding - kDotSpacing;
    const QRectF bar(x, frame.top() + kPadding, frame.right() - kPadding - x, kBarHeight);
    painter.fillPath(continuousRoundedRect(bar, 7), brandColor(BrandColor::Canvas));
    paintCrossfade(painter, address, [&](const BrowserAddress& shown) { paintAddress(painter, shown, bar); });
    constexpr double kReloadPoints = 9;
    paintSymbolAt(painter, QStringLiteral("arrow.clockwise"),
        {bar.right() - kBarPadding - symbolSide(kReloadPoints) / 2, titleMiddle}, kReloadPoints,
        brandColor(BrandColor::InkMuted));

    constexpr double kLineInset = 16;
    constexpr double kLineHeight = 6;
    const QColor line = brandColor(BrandColor::InkMuted, 0.14);
    const double firstLine = bar.bottom() + 10;
    const QRectF full(frame.left() + kLineInset, firstLine, kSize.width() - 2 * kLineInset, kLineHeight);
    painter.fillPath(continuousRoundedRect(full, 3), line);
    // Top and bottom both move down by 12, which keeps the height and leaves a gap of 6. The right
    // edge comes in by 60, so the second line is 148 wide against 208.
    painter.fillPath(continuousRoundedRect(full.adjusted(0, kLineHeight + 6, -60, kLineHeight + 6), 3), line);
}

} // namespace vantrel

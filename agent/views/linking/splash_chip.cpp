/*
 * Measures and paints a small capsule with a symbol and a title. `paint` takes its frame from
 * `size`, so both have to use the same font, symbol size, spacing and padding or the content would
 * sit off centre.
 */
#include "agent/views/linking/splash_chip.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/symbols.h"

namespace vantrel {

namespace {

constexpr double kSymbolPoints = 11;
constexpr double kSpacing = 6;
constexpr QSizeF kPadding {12, 7};

QFont titleFont()
{
    return systemFont(12, QFont::DemiBold);
}

} // namespace

QSizeF SplashChip::size() const
{
    const QSizeF text = textSize(titleFont(), title);
    const double symbolWidth = symbolSide(kSymbolPoints);
    // With a symbol 14 wide and a title of 50 × 15, this gives 14 + 6 + 50 + 24 = 94 by 15 + 14 =
    // 29.
    return {symbolWidth + kSpacing + text.width() + 2 * kPadding.width(),
        std::max(symbolWidth, text.height()) + 2 * kPadding.height()};
}

void SplashChip::paint(QPainter& painter, QPointF centre) const
{
    const QRectF frame = centredRect(centre, size());
    const QPainterPath shape = capsule(frame);
    // `active` is a blend and not a switch, so values between 0 and 1 give the colours in between.
    fillAndStroke(painter, shape, mixColor(brandColor(BrandColor::Surface), brandColor(tint, 0.12), active),
        mixColor(brandColor(BrandColor::Border), brandColor(tint, 0.45), active));
    const QColor foreground = mixColor(brandColor(BrandColor::InkMuted), brandColor(tint), active);
    const double symbolWidth = symbolSide(kSymbolPoints);
    const double left = frame.left() + kPadding.width();
    paintSymbolAt(painter, symbol, {left + symbolWidth / 2, centre.y()}, kSymbolPoints, foreground);
    paintTextLine(painter, title, titleFont(), left + symbolWidth + kSpacing, centre.y(), foreground);
}

void paintStatusChip(QPainter& painter, const Change<SplashChip>& chip, QPointF centre)
{
    // Old and new chip share the centre but each keeps its own width.
    paintCrossfade(painter, chip, [&](const SplashChip& shown) { shown.paint(painter, centre); });
}

} // namespace vantrel

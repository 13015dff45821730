/*
 * Paints a miniature message composer whose bar blends from neutral to brand colours as `blocked`
 * goes from 0 to 1. The compact form leaves out the two text lines and the prompt, and centres a
 * larger shield in a taller bar.
 */
#include "agent/views/linking/mini_composer.h"

#include "agent/views/linking/illustration_painting.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_images.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"

namespace vantrel {

namespace {

constexpr double kLineHeight = 5;
constexpr double kSpacing = 6;

} // namespace

// The bar sits at the bottom of `area` and takes its full width. In an area from 0 to 100 it
// starts at 76, or at 70 when compact.
QRectF MiniComposer::barRect(const QRectF& area) const
{
    const double height = compact ? 30 : 24;
    return {area.left(), area.bottom() - height, area.width(), height};
}

void MiniComposer::paint(QPainter& painter, const QRectF& area) const
{
    if (!compact) {
        const QColor line = brandColor(BrandColor::InkMuted, 0.18);
        painter.fillPath(continuousRoundedRect({area.left(), area.top(), 96, kLineHeight}, 3), line);
        // The second line starts 5 + 6 = 11 below the top and ends at 16, so the area must be at
        // least 40 high to keep it clear of the 24-high bar.
        painter.fillPath(
            continuousRoundedRect({area.left(), area.top() + kLineHeight + kSpacing, 64, kLineHeight}, 3), line);
    }

    const QRectF bar = barRect(area);
    fillAndStroke(painter, continuousRoundedRect(bar, 7),
        mixColor(brandColor(BrandColor::Canvas), brandColor(BrandColor::Brand, 0.12), blocked),
        mixColor(brandColor(BrandColor::Border), brandColor(BrandColor::Brand, 0.5), blocked));

    const double shieldSide = compact ? 18 : 14;
    QPointF shieldCentre = bar.center();
    if (!compact) {
        constexpr double kPadding = 8;
        // The prompt dims as `blocked` rises, with an opacity of 0.65 halfway. The clamp keeps it
        // between 0.5 and 0.8 if `blocked` leaves its range.
        paintTextLine(painter, QStringLiteral("Ask anything…"), systemFont(9, QFont::Medium), bar.left() + kPadding,
            bar.center().y(), brandColor(BrandColor::InkMuted, mix(0.8, 0.5, clamp01(blocked))));
        // With the bar's right edge at 200 the centre is 200 - 8 - 7 = 185, so the shield ends 8
        // short of the edge.
        shieldCentre.setX(bar.right() - kPadding - shieldSide / 2);
    }
    const LayerScope shield(painter, shieldCentre, mix(0.4, 1, blocked), blocked);
    paintBrandImage(painter, BrandImage::Shield, centredRect(shieldCentre, {shieldSide, shieldSide}));
}

} // namespace vantrel

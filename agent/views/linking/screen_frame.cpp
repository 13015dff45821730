/*
 * Draws a rounded panel, lets the caller fill it and puts a check mark badge over its corner. One
 * level, blocked, drives both the outline's colour and the badge's size and opacity.
 */
#include "agent/views/linking/screen_frame.h"

#include "agent/views/linking/illustration_painting.h"
#include "agent/views/popover/brand_images.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"

namespace vantrel {

namespace {

constexpr double kBadgeDiameter = 24;
constexpr QPointF kBadgeOverhang {9, -9};

} // namespace

QPointF ScreenFrame::badgeCentre(QPointF topLeft) const
{
    // For a panel 200 wide at the origin this gives (197, 3), so the circle reaches 9 past the top
    // and right edges, and callers need room for it.
    return QPointF(topLeft.x() + size.width() - kBadgeDiameter / 2, topLeft.y() + kBadgeDiameter / 2) + kBadgeOverhang;
}

void ScreenFrame::paint(
    QPainter& painter, QPointF topLeft, const std::function<void(QPainter&, const QRectF&)>& content) const
{
    const QRectF frame(topLeft, size);
    const QPainterPath shape = continuousRoundedRect(frame, radius);
    paintShadow(painter, shape, {black(0.10), 14, {0, 8}});
    fillAndStroke(painter, shape, brandColor(BrandColor::Surface),
        mixColor(brandColor(BrandColor::Border), brandColor(BrandColor::Brand, 0.55), blocked));
    // The content comes after the panel and before the badge, so the badge stays on top. No clip
    // is set here, and an empty function would throw.
    content(painter, frame);

    const QPointF centre = badgeCentre(topLeft);
    const LayerScope badge(painter, centre, mix(0.2, 1, blocked), blocked);
    const QPainterPath disc = circle(centre, kBadgeDiameter);
    paintShadow(painter, disc, {brandColor(BrandColor::Brand, 0.4), 8, {0, 3}});
    painter.fillPath(disc, brandColor(BrandColor::Brand));
    paintSymbolAt(painter, QStringLiteral("checkmark"), centre, 11, brandColor(BrandColor::OnBrand));
}

} // namespace vantrel

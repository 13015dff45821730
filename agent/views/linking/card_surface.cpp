#include "agent/views/linking/card_surface.h"

#include "agent/views/popover/shapes.h"
#include "agent/views/shadow_room.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace vantrel {

namespace {

constexpr double kShadowRadius = 20;
constexpr double kShadowOffset = 8;

} // namespace

CardSurface::CardSurface(BrandColor accent, double strokeOpacity, QWidget* parent)
    : QWidget(parent)
    , m_accent(accent)
    , m_strokeOpacity(strokeOpacity)
{
    setGraphicsEffect(new QGraphicsDropShadowEffect(this));
    applyShadow();
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, [this] {
        applyShadow();
        update();
    });
}

QMargins CardSurface::shadowRoom()
{
    return vantrel::shadowRoom(kShadowRadius, kShadowOffset);
}

void CardSurface::applyShadow()
{
    auto* effect = static_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
    effect->setColor(brandColor(m_accent, 0.08));
    // A blur radius twice the shadow's radius spreads it as far as a Gaussian of that radius reaches.
    effect->setBlurRadius(2 * kShadowRadius);
    effect->setOffset(0, kShadowOffset);
}

void CardSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the edge; half a pixel in keeps it whole inside the card.
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius);
    painter.fillPath(shape, brandColor(BrandColor::Surface));
    painter.setPen(QPen(brandColor(m_accent, m_strokeOpacity), 1));
    painter.drawPath(shape);
}

} // namespace vantrel

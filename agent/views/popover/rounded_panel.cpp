/*
 * Paints a rounded card whose outline blends between two colours. `setHighlighted` only sets the
 * animation's target; the animation's frames trigger repaints, and `paintEvent` reads the value
 * reached so far.
 */
#include "agent/views/popover/rounded_panel.h"

#include "agent/views/popover/color_mix.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/view_environment.h"

#include <QPainter>

namespace vantrel {

RoundedPanel::RoundedPanel(double cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
{
    connect(&m_highlight, &AnimatedValue::frame, this, qOverload<>(&QWidget::update));
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

void RoundedPanel::setHighlighted(bool highlighted)
{
    const double target = highlighted ? 1 : 0;
    // Compared with the target and not the current value, so a repeated call in mid-animation
    // doesn't restart it.
    if (m_highlight.target() != target)
        m_highlight.animateTo(target, AnimationCurve::easeInOut(0.15));
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the 1 px outline isn't clipped: at width 100 its centre runs from 0.5 to
    // 99.5 and the stroke fills 0 to 100.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = continuousRoundedRect(frame, m_cornerRadius);
    painter.fillPath(shape, brandColor(BrandColor::Surface));
    painter.setPen(
        QPen(mixedColor(brandColor(BrandColor::Border), brandColor(BrandColor::Brand, 0.6), m_highlight.value()), 1));
    painter.drawPath(shape);
}

} // namespace vantrel

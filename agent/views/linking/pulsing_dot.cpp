/*
 * Paints a small dot with a halo that a two-phase animator swells and fades. The animator runs
 * from showEvent to hideEvent, each of its frames asks for a repaint, and paintEvent blends the
 * current halo from the sample taken at that moment.
 */
#include "agent/views/linking/pulsing_dot.h"

#include "agent/views/popover/design_tokens.h"

#include <QPainter>

namespace vantrel {

namespace {

constexpr double kCoreSide = 7;
// Phase 0 is the resting halo, where the dot stands still with reduced motion; phase 1 the swollen one.
constexpr PulsingDot::Halo kHalos[] = {{0.55, 0.8}, {1.0, 0.2}};

} // namespace

PulsingDot::PulsingDot(QWidget* parent)
    : QWidget(parent)
    , m_swell(
          2, 0, [](int) { return AnimationCurve::easeInOut(0.9); }, this)
{
    setFixedSize(kSide, kSide);
    connect(&m_swell, &PhaseAnimator::frame, this, qOverload<>(&QWidget::update));
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, [this] {
        // Restarting picks up a change of the reduce-motion setting.
        if (m_swell.isRunning()) {
            m_swell.stop();
            m_swell.start();
        }
        update();
    });
}

PulsingDot::Halo PulsingDot::halo() const
{
    const PhaseAnimator::Sample sample = m_swell.sample();
    const Halo from = kHalos[sample.from];
    const Halo to = kHalos[sample.to];
    // Halfway from rest to swollen the scale is 0.55 + 0.45 * 0.5 = 0.775 and the opacity 0.5.
    return {from.scale + (to.scale - from.scale) * sample.progress,
        from.opacity + (to.opacity - from.opacity) * sample.progress};
}

void PulsingDot::showEvent(QShowEvent* event)
{
    m_swell.start();
    QWidget::showEvent(event);
}

void PulsingDot::hideEvent(QHideEvent* event)
{
    m_swell.stop();
    QWidget::hideEvent(event);
}

void PulsingDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    const Halo now = halo();
    // At scale 1 the radius is 7 and just fills the widget; a larger scale would be cut off at its
    // edges.
    const double haloRadius = kSide / 2.0 * now.scale;
    painter.setOpacity(now.opacity);
    painter.setBrush(brandColor(BrandColor::Brand, 0.25));
    painter.drawEllipse(centre, haloRadius, haloRadius);
    // Without this reset the core would fade along with the halo.
    painter.setOpacity(1);
    painter.setBrush(brandColor(BrandColor::Brand));
    painter.drawEllipse(centre, kCoreSide / 2, kCoreSide / 2);
}

} // namespace vantrel

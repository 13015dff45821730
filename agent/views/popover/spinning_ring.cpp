/*
 * Draws an open arc whose rotation is computed afresh from the shared clock at each paint. The
 * first show event records the start time and starts the frame timer; each tick requests a
 * repaint, and paintEvent() asks angle() for the rotation. Hiding stops the timer. A change in the
 * environment starts or stops it according to turns().
 */
#include "agent/views/popover/spinning_ring.h"

#include "agent/views/popover/design_tokens.h"
#include "agent/views/view_environment.h"

#include <QPainter>

#include <cmath>

namespace vantrel {

namespace {

constexpr double kLineWidth = 2.5;
// The arc runs from 0.1 to 0.65 of the outline.
constexpr double kArcStart = 0.1;
constexpr double kArcEnd = 0.65;

} // namespace

SpinningRing::SpinningRing(double diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_frames, &FrameTimer::tick, this, qOverload<>(&QWidget::update));
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, [this] {
        if (!turns())
            m_frames.stop();
        else if (m_turnedAt)
            m_frames.start();
        update();
    });
}

QSize SpinningRing::sizeHint() const
{
    const int side = int(std::ceil(m_diameter));
    return {side, side};
}

bool SpinningRing::turns() const
{
    const ViewEnvironment& environment = ViewEnvironment::current();
    return !environment.reduceMotion() && !environment.instantAnimations();
}

double SpinningRing::angle() const
{
    if (!m_turnedAt || !turns())
        return 0;
    // The start time survives hiding, so a ring shown again stands where it would have been had it
    // kept turning. 3000 ms after the first show, 3000 % 2400 leaves 600 ms, a quarter of a turn,
    // or 90 degrees.
    const auto elapsed = ViewEnvironment::current().clock().elapsed() - *m_turnedAt;
    return 360.0 * double(elapsed.count() % kTurn.count()) / double(kTurn.count());
}

void SpinningRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_turnedAt)
        m_turnedAt = ViewEnvironment::current().clock().elapsed();
    if (turns())
        m_frames.start();
}

void SpinningRing::hideEvent(QHideEvent* event)
{
    m_frames.stop();
    QWidget::hideEvent(event);
}

void SpinningRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.rotate(angle());
    // The stroke is centred on the outline; the inset keeps it inside the frame.
    const double radius = (m_diameter - kLineWidth) / 2;
    QPen pen(brandColor(BrandColor::Brand), kLineWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt measures arcs counter-clockwise from three o'clock in 1/16 degrees; the outline runs clockwise.
    const int start = int(std::lround(-kArcStart * 360 * 16));
    // Negative angles run clockwise in Qt: the start is -576 sixteenths, 36 degrees past three
    // o'clock, and the span is -3168, or 198 degrees.
    const int span = int(std::lround(-(kArcEnd - kArcStart) * 360 * 16));
    painter.drawArc(QRectF(-radius, -radius, 2 * radius, 2 * radius), start, span);
}

} // namespace vantrel

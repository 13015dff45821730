/*
 * Paints a ring of spokes whose brightest one is worked out from the environment's clock at each
 * paint, so no frame count is kept. The frame timer only asks for repaints and runs between
 * showEvent and hideEvent.
 */
#include "agent/views/popover/activity_indicator.h"

#include "agent/views/view_environment.h"

#include <QPainter>

#include <chrono>

namespace vantrel {

namespace {

constexpr int kSpokes = 12;
// Divided by the spokes in whole milliseconds, this gives a frame every 83 ms, about one per spoke
// step.
constexpr std::chrono::milliseconds kCycle {1000};

} // namespace

ActivityIndicator::ActivityIndicator(Size size, BrandColor color, QWidget* parent)
    : QWidget(parent)
    , m_side(size == Size::small ? 16 : 32)
    , m_color(color)
    , m_frames(this, kCycle / kSpokes)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks go through to whatever lies beneath the spinner.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_frames, &FrameTimer::tick, this, qOverload<>(&QWidget::update));
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

QSize ActivityIndicator::sizeHint() const
{
    return {m_side, m_side};
}

void ActivityIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_frames.start();
}

void ActivityIndicator::hideEvent(QHideEvent* event)
{
    m_frames.stop();
    QWidget::hideEvent(event);
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    const ViewEnvironment& environment = ViewEnvironment::current();
    int head = 0;
    // At 250 ms into the cycle the head is spoke 250 * 12 / 1000 = 3.
    if (!environment.instantAnimations())
        head = int((environment.clock().elapsed() % kCycle) * kSpokes / kCycle);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(rect()).center());
    const double outer = m_side / 2.0;
    QPen pen(brandColor(m_color), m_side / 10.0);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The leading spoke is brightest; the ones behind it fade.
        const int behind = (head - i + kSpokes) % kSpokes;
        // Opacity falls from 1 at the head to 0.25 eleven spokes behind. With the head at 2, spoke
        // 11 is (2 - 11 + 12) % 12 = 3 behind and gets about 0.8.
        QColor color = brandColor(m_color, 1.0 - 0.75 * behind / (kSpokes - 1));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        // The quarter turn back puts spoke 0 at the top.
        painter.rotate(360.0 * i / kSpokes - 90);
        // The outer end stops half a pen width short so that the round cap stays inside the
        // widget: at side 16 the line runs from 4 to 7.2.
        painter.drawLine(QPointF(outer * 0.5, 0), QPointF(outer - pen.widthF() / 2, 0));
        painter.restore();
    }
}

} // namespace vantrel

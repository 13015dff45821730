/*
 * Paints placeholder rows whose opacity swings between two levels while the widget is shown.
 * Showing the widget starts the animator and hiding it stops it; each frame asks for a repaint,
 * which reads the opacity afresh. A change of the view environment repaints as well, so the motion
 * setting is read again even when no frame is due. The size hint and the painting count the same
 * row heights and dividers and must change together.
 */
#include "agent/views/popover/request_list_skeleton.h"

#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/view_environment.h"

#include <QCoreApplication>
#include <QPainter>

namespace vantrel {

namespace {

constexpr double kDim = 0.45;
constexpr double kBright = 0.95;

// A radius of half the height makes both ends fully round.
QPainterPath capsule(const QRectF& rect)
{
    return continuousRoundedRect(rect, rect.height() / 2);
}

} // namespace

RequestListSkeleton::RequestListSkeleton(int rows, QWidget* parent)
    : QWidget(parent)
    , m_rows(rows)
    , m_pulse(
          2, 1, [](int) { return AnimationCurve::easeInOut(0.8); }, this)
{
    setAccessibleName(QCoreApplication::translate("RequestsSection", "Loading access requests"));
    connect(&m_pulse, &PhaseAnimator::frame, this, qOverload<>(&QWidget::update));
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

std::pair<double, double> RequestListSkeleton::barWidths(int seed)
{
    return seed % 2 == 0 ? std::pair {112.0, 200.0} : std::pair {88.0, 164.0};
}

double RequestListSkeleton::opacity() const
{
    if (ViewEnvironment::current().reduceMotion())
        return 0.7;
    if (m_pulse.isStill())
        return kBright;
    // Phase 0 is dim, phase 1 bright; the animator eases between them and back.
    const PhaseAnimator::Sample sample = m_pulse.sample();
    const auto level = [](int phase) { return phase == 0 ? kDim : kBright; };
    // Halfway from dim to bright this gives 0.45 + 0.5 × 0.5 = 0.7, the same level that reduced
    // motion holds.
    return level(sample.from) + (level(sample.to) - level(sample.from)) * sample.progress;
}

QSize RequestListSkeleton::sizeHint() const
{
    // Three rows need 3 × 62 + 2 = 188, with a divider of 1 between neighbours. The clamp keeps
    // zero rows from giving a height of -1.
    return {240, m_rows * kRowHeight + std::max(0, m_rows - 1)};
}

void RequestListSkeleton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_pulse.start();
}

void RequestListSkeleton::hideEvent(QHideEvent* event)
{
    m_pulse.stop();
    QWidget::hideEvent(event);
}

void RequestListSkeleton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set once for the whole painter, so logos, bars and dividers pulse together.
    painter.setOpacity(opacity());
    double top = 0;
    for (int seed = 0; seed < m_rows; ++seed) {
        const auto [title, summary] = barWidths(seed);
        const double logoTop = top + 12;
        painter.fillPath(continuousRoundedRect(QRectF(0, logoTop, 38, 38), 11), brandColor(BrandColor::InkMuted, 0.14));
        const double left = 38 + 12;
        // Two lines, 8 apart, centred on the logo.
        const double linesTop = logoTop + (38 - (14 + 8 + 10)) / 2;
        // The two lines are 32 high in all and start 3 below the logo's top. The title bar is 12
        // high in a line of 14, hence the 1 added here; the bar at the right edge fills the line.
        painter.fillPath(capsule(QRectF(left, linesTop + 1, title, 12)), brandColor(BrandColor::InkMuted, 0.18));
        painter.fillPath(capsule(QRectF(width() - 56, linesTop, 56, 14)), brandColor(BrandColor::InkMuted, 0.12));
        painter.fillPath(capsule(QRectF(left, linesTop + 14 + 8, summary, 10)), brandColor(BrandColor::InkMuted, 0.12));
        top += kRowHeight;
        // The last row has no divider, as the size hint assumes.
        if (seed < m_rows - 1) {
            painter.fillRect(QRectF(0, top, width(), 1), brandColor(BrandColor::Border));
            top += 1;
        }
    }
}

} // namespace vantrel

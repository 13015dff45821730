/*
 * Draws a row of equally wide segments with the current one raised, and reports which one the
 * mouse was released on. `segmentRect` serves both painting and hit testing, so what is seen and
 * what is clicked agree. A click only emits `picked`; the highlight moves when the owner calls
 * `setCurrentIndex`, which emits nothing and so can't loop back.
 */
#include "agent/views/popover/segmented_picker.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/pointer_cursor.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/view_environment.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace vantrel {

namespace {

constexpr double kInset = 2;

QFont segmentFont(bool current)
{
    return systemFont(13, current ? QFont::DemiBold : QFont::Normal);
}

} // namespace

SegmentedPicker::SegmentedPicker(QStringList titles, QWidget* parent)
    : QWidget(parent)
    , m_titles(std::move(titles))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    PointerCursor::apply(this);
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

void SegmentedPicker::setCurrentIndex(int index)
{
    if (m_current == index)
        return;
    m_current = index;
    update();
}

QRectF SegmentedPicker::segmentRect(int index) const
{
    // With a width of 304 and three titles each segment is (304 - 4) / 3 = 100 wide, and the
    // second starts at 102. The lower bound of 1 avoids dividing by zero without titles.
    const double width = (this->width() - 2 * kInset) / std::max<qsizetype>(1, m_titles.size());
    return {kInset + index * width, kInset, width, height() - 2 * kInset};
}

QSize SegmentedPicker::sizeHint() const
{
    // Measured in the heavier font of the current segment, so the hint doesn't depend on the
    // choice. A widest title of 60 among three gives (60 + 20) * 3 + 4 = 244.
    const QFontMetricsF metrics(segmentFont(true));
    double widest = 0;
    for (const QString& title : m_titles)
        widest = std::max(widest, metrics.horizontalAdvance(title));
    return {int(std::ceil((widest + 20) * m_titles.size() + 2 * kInset)), int(std::ceil(metrics.height() + 10))};
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    painter.fillPath(continuousRoundedRect(track, 8), brandColor(BrandColor::InkMuted, 0.12));
    for (int i = 0; i < m_titles.size(); ++i) {
        const QRectF segment = segmentRect(i);
        const bool current = i == m_current;
        if (current) {
            const QPainterPath shape = continuousRoundedRect(segment, 6);
            painter.fillPath(shape, brandColor(BrandColor::Surface));
            painter.setPen(QPen(brandColor(BrandColor::Border), 1));
            painter.drawPath(shape);
        }
        painter.setFont(segmentFont(current));
        painter.setPen(brandColor(current ? BrandColor::Ink : BrandColor::InkMuted));
        painter.drawText(segment, Qt::AlignCenter, m_titles[i]);
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event)
{
    // Taking the press is what brings the release here.
    event->accept();
}

// Where the button is released decides, not where it was pressed; outside the segments nothing is
// picked. An edge shared by two segments goes to the left one, which is tested first.
void SegmentedPicker::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < m_titles.size(); ++i) {
        if (segmentRect(i).contains(event->position())) {
            emit picked(i);
            return;
        }
    }
}

} // namespace vantrel

/*
 * Lays items out left to right and starts a new row when the next one would pass the available
 * width. The static `arrange` does the arithmetic on plain sizes, and both the size queries and
 * `setGeometry` use it, so measured height and final placement follow the same row breaks. The
 * layout owns its items and deletes them at the end.
 */
#include "agent/views/popover/flow_layout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

FlowLayout::FlowLayout(double spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

// With widths 40, 50 and 30, height 20, spacing 8 and a maximum of 100, the second item starts at
// 48 and ends at 98. The third would start at 106, so it goes to x 0, y 28. The used width is 98
// and the total height 48.
FlowLayout::Arrangement FlowLayout::arrange(const std::vector<QSizeF>& idealSizes, double maxWidth, double spacing)
{
    Arrangement result;
    result.positions.reserve(idealSizes.size());
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    for (const QSizeF& size : idealSizes) {
        // The test for `x > 0` keeps an item wider than the whole row from breaking again: it
        // stays first in its row and overhangs.
        if (x > 0 && x + size.width() > maxWidth) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.positions.emplace_back(x, y);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
        // `x` already includes the gap after the item, which does not count as used width.
        result.usedWidth = std::max(result.usedWidth, x - spacing);
    }
    result.totalHeight = y + rowHeight;
    return result;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Gives null past the end, which is how Qt's code walking a layout knows to stop.
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

std::vector<QSizeF> FlowLayout::idealSizes() const
{
    std::vector<QSizeF> sizes;
    sizes.reserve(m_items.size());
    // Empty items, such as hidden widgets, get a zero size rather than being left out, so the
    // indexes keep matching `m_items`.
    for (const QLayoutItem* item : m_items)
        sizes.emplace_back(item->isEmpty() ? QSizeF() : QSizeF(item->sizeHint()));
    return sizes;
}

FlowLayout::Arrangement FlowLayout::arrangeWithin(double width) const
{
    return arrange(idealSizes(), width, m_spacing);
}

QSize FlowLayout::sizeHint() const
{
    // Without a width limit nothing wraps, so the preferred size is one single row.
    const Arrangement a = arrangeWithin(std::numeric_limits<double>::infinity());
    const QMargins m = contentsMargins();
    return QSize(
        int(std::ceil(a.usedWidth)) + m.left() + m.right(), int(std::ceil(a.totalHeight)) + m.top() + m.bottom());
}

// One item per row is the narrowest the flow can go: the widest item decides it.
QSize FlowLayout::minimumSize() const
{
    double widest = 0;
    for (const QSizeF& size : idealSizes())
        widest = std::max(widest, size.width());
    const QMargins m = contentsMargins();
    return QSize(
        int(std::ceil(widest)) + m.left() + m.right(), heightForWidth(int(std::ceil(widest)) + m.left() + m.right()));
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const Arrangement a = arrangeWithin(width - m.left() - m.right());
    return int(std::ceil(a.totalHeight)) + m.top() + m.bottom();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    const std::vector<QSizeF> sizes = idealSizes();
    const Arrangement a = arrange(sizes, area.width(), m_spacing);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QPointF origin = QPointF(area.topLeft()) + a.positions[size_t(i)];
        m_items[i]->setGeometry(
            QRect(QPoint(int(std::lround(origin.x())), int(std::lround(origin.y()))), sizes[size_t(i)].toSize()));
    }
}

} // namespace vantrel

/*
 * Lets a widget be larger than its layout slot by a margin, while the layout reckons with the slot
 * alone. The layout item subtracts the margin from the sizes it reports and adds it back to the
 * rectangle it receives. addWithShadowRoom swaps this item in for the one the layout made.
 */
#include "agent/views/shadow_room.h"

#include <QBoxLayout>
#include <QWidget>

#include <cmath>

namespace vantrel {

namespace {

// Lays its widget out `room` larger than the slot the layout gives it.
class ShadowRoomItem final : public QWidgetItem
{
public:
    ShadowRoomItem(QWidget* widget, QMargins room)
        : QWidgetItem(widget)
        , m_room(room)
    { }

    QSize sizeHint() const override { return inner(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return inner(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override { return inner(QWidgetItem::maximumSize()); }

    int heightForWidth(int width) const override
    {
        // With 10 of room left and right, 6 above and 14 below, a slot 200 wide asks the widget
        // for its height at 220; an answer of 100 becomes 80. A negative answer means that height
        // does not depend on width, and passes unchanged.
        const int height = QWidgetItem::heightForWidth(width + m_room.left() + m_room.right());
        return height < 0 ? height : std::max(0, height - m_room.top() - m_room.bottom());
    }

    void setGeometry(const QRect& rect) override { QWidgetItem::setGeometry(rect.marginsAdded(m_room)); }
    QRect geometry() const override { return QWidgetItem::geometry().marginsRemoved(m_room); }

private:
    QSize inner(QSize size) const
    {
        // QWIDGETSIZE_MAX stands for no upper limit; taking room off it would turn it into a real
        // one.
        const auto shrink
            = [](int length, int room) { return length >= QWIDGETSIZE_MAX ? length : std::max(0, length - room); };
        return {shrink(size.width(), m_room.left() + m_room.right()),
            shrink(size.height(), m_room.top() + m_room.bottom())};
    }

    QMargins m_room;
};

} // namespace

QMargins shadowRoom(double radius, double drop)
{
    const int side = int(std::ceil(radius));
    // Radius 10 and drop 4 give 10 at the sides, 6 above and 14 below. A drop larger than the
    // radius leaves 0 above.
    return {side, std::max(0, int(std::ceil(radius - drop))), side, int(std::ceil(radius + drop))};
}

void addWithShadowRoom(QBoxLayout& layout, QWidget* container, QMargins room, int stretch)
{
    // Added as a widget first, so that the layout makes it a child of its widget as for any other.
    layout.addWidget(container, stretch);
    const int index = layout.indexOf(container);
    // takeAt hands over the item, and deleting a widget item leaves its widget alive.
    delete layout.takeAt(index);
    layout.insertItem(index, new ShadowRoomItem(container, room));
    // insertItem gives the new entry a stretch of 0, so the caller's stretch is set again.
    layout.setStretch(index, stretch);
    if (QLayout* inside = container->layout())
        inside->setContentsMargins(room);
    container->lower();
}

} // namespace vantrel

/*
 * Adds a container with room for a shadow to a column and checks that its child keeps the slot a
 * plain widget would get, while the container spills over its neighbours.
 */
#include "agent/views/shadow_room.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

TEST(ShadowRoom, TheContainerReachesPastItsSlotWhileItsChildFillsTheSlot)
{
    QWidget window;
    window.resize(300, 200);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto* above = new QWidget;
    above->setFixedHeight(30);
    column->addWidget(above);
    auto* container = new QWidget;
    auto* inside = new QVBoxLayout(container);
    auto* child = new QWidget;
    child->setFixedHeight(40);
    inside->addWidget(child);
    const QMargins room(12, 14, 12, 18);
    addWithShadowRoom(*column, container, room);
    column->addStretch();
    window.show();
    QApplication::processEvents();

    // Where a plain widget would have been laid out: below the one above, across the margins' inside.
    const QRect slot(20, 60, 260, 40);
    // The slot starts at y = 20 margin + 30 for `above` + 10 spacing = 60 and is 300 - 2 * 20 =
    // 260 wide.
    EXPECT_EQ(QRect(child->mapTo(&window, QPoint(0, 0)), child->size()), slot);
    EXPECT_EQ(container->geometry(), slot.marginsAdded(room));
    // `above` covers y 20 to 49 and the container starts at 60 - 14 = 46, so both lie under this
    // point and stacking order decides.
    EXPECT_EQ(window.childAt(QPoint(25, 49)), above) << "the room lies under its neighbours";
    EXPECT_EQ(window.childAt(slot.center()), child);
}

} // namespace

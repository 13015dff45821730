/*
 * Sets or unsets a widget's hand cursor, first on construction and then whenever an event filter
 * sees its enabled state change; the filter is the widget's child and is deleted with it.
 */
#include "agent/views/popover/pointer_cursor.h"

#include <QEvent>
#include <QWidget>

namespace vantrel {

PointerCursor::PointerCursor(QWidget* widget)
    : QObject(widget)
{
    widget->installEventFilter(this);
    update(widget);
}

void PointerCursor::apply(QWidget* widget)
{
    new PointerCursor(widget);
}

void PointerCursor::update(QWidget* widget)
{
    if (widget->isEnabled())
        widget->setCursor(Qt::PointingHandCursor);
    else
        widget->unsetCursor();
}

bool PointerCursor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update(static_cast<QWidget*>(watched));
    // The event is only observed, so it goes on to the widget.
    return false;
}

} // namespace vantrel

#include "agent/views/window_sight.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace vantrel {

WindowSight& WindowSight::shared()
{
    static WindowSight* sight = new WindowSight; // lives as long as the application's event filters
    return *sight;
}

WindowSight::WindowSight()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool WindowSight::canSee(const QWidget* view) const
{
    if (!view || !view->isVisible())
        return false;
    const QWindow* window = view->window()->windowHandle();
    return window && window->isExposed() && !(window->windowStates() & Qt::WindowMinimized)
        && !m_covered.contains(window);
}

void WindowSight::setCovered(QWindow* window, bool covered)
{
    const bool was = m_covered.contains(window);
    if (covered == was)
        return;
    if (covered) {
        m_covered.insert(window);
        // A window that goes away takes its entry with it.
        connect(window, &QObject::destroyed, this, [this, window] { m_covered.remove(window); });
    } else {
        m_covered.remove(window);
        disconnect(window, &QObject::destroyed, this, nullptr);
    }
    emit changed();
}

bool WindowSight::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::WindowStateChange:
    case QEvent::Show:
    case QEvent::Hide:
        // Windows, and the widgets that are windows: a widget's own state changes reach it before its window.
        if (watched->isWindowType() || (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()))
            emit changed();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vantrel

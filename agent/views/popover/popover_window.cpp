#include "agent/views/popover/popover_window.h"

#include "agent/views/popover/popover_placement.h"
#include "agent/views/view_environment.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace vantrel {

PopoverWindow::PopoverWindow(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
}

void PopoverWindow::openAt(std::optional<QRect> trayIcon)
{
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    const QPoint pointer = QCursor::pos();
    const QPoint anchor = trayIcon && !trayIcon->isEmpty() ? trayIcon->center() : pointer;
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    layout()->activate();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    move(popoverGeometry(size(), trayIcon, pointer, area).topLeft());
    show();
    raise();
    activateWindow();
}

void PopoverWindow::toggleAt(std::optional<QRect> trayIcon)
{
    if (isVisible()) {
        hide();
        return;
    }
    const auto now = ViewEnvironment::current().clock().elapsed();
    if (m_closedAt && now - *m_closedAt < kReopenGuard)
        return;
    openAt(trayIcon);
}

void PopoverWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    m_closedAt = ViewEnvironment::current().clock().elapsed();
}

void PopoverWindow::keyPressEvent(QKeyEvent* event)
{
    // Reaches the window only when the focused view inside (the request form) left Escape alone.
    if (event->matches(QKeySequence::Cancel)) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vantrel

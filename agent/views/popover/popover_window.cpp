#include "agent/views/popover/popover_window.h"

#include "agent/views/popover/popover_placement.h"
#include "agent/views/view_environment.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace vantrel {

QRect PopoverWindow::availableAreaAt(QPoint point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

PopoverWindow::PopoverWindow(QWidget* content, QWidget* parent, ScreenArea area)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_area(std::move(area))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
}

void PopoverWindow::openAt(std::optional<QRect> anchor)
{
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    m_anchor = anchor;
    m_pointer = QCursor::pos();
    settleSize();
    place();
    show();
    raise();
    activateWindow();
}

void PopoverWindow::toggleAt(std::optional<QRect> anchor)
{
    if (isVisible()) {
        hide();
        return;
    }
    const auto now = ViewEnvironment::current().clock().elapsed();
    if (m_closedAt && now - *m_closedAt < kReopenGuard)
        return;
    openAt(anchor);
}

// A hidden window's layouts take in what changed inside only when it shows, after it was placed: the content
// that changed while the popover was closed (linking makes it 660 high) would open with the old size, off the
// screen. Each layout takes the change in now, innermost first, so that the window has its final size.
void PopoverWindow::settleSize()
{
    const QList<QWidget*> inside = findChildren<QWidget*>();
    for (auto it = inside.crbegin(); it != inside.crend(); ++it) {
        if (QLayout* own = (*it)->layout())
            own->activate();
    }
    layout()->activate();
}

void PopoverWindow::place()
{
    const QRect area = m_area(m_anchor ? m_anchor->center() : m_pointer);
    if (area.isEmpty())
        return;
    move((m_anchor ? popoverGeometry(size(), m_anchor, m_pointer, area) : centredPopoverGeometry(size(), area))
             .topLeft());
}

void PopoverWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        place();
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

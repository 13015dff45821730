#include "agent/views/popover/popover_placement.h"

#include <algorithm>

namespace vantrel {

namespace {

// Between the icon and the popover's edge.
constexpr int kGap = 6;

} // namespace

// Clamped to the left and top last, so that a surface larger than the screen keeps its top left corner on it.
QRect keptWithin(QRect placed, QRect screen)
{
    placed.moveLeft(std::max(screen.left(), std::min(placed.left(), screen.x() + screen.width() - placed.width())));
    placed.moveTop(std::max(screen.top(), std::min(placed.top(), screen.y() + screen.height() - placed.height())));
    return placed;
}

QRect popoverGeometry(QSize size, std::optional<QRect> trayIcon, QPoint pointer, QRect screen)
{
    const QRect anchor = trayIcon && !trayIcon->isEmpty() ? *trayIcon : QRect(pointer, QSize(0, 0));
    const bool below = anchor.y() + anchor.height() / 2 < screen.y() + screen.height() / 2;
    const QRect placed(QPoint(anchor.x() + (anchor.width() - size.width()) / 2,
                           below ? anchor.y() + anchor.height() + kGap : anchor.y() - kGap - size.height()),
        size);
    return keptWithin(placed, screen);
}

QRect centredPopoverGeometry(QSize size, QRect screen)
{
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(screen.center());
    return keptWithin(placed, screen);
}

} // namespace vantrel

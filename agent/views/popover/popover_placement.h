#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace vantrel {

// Where a surface of the tray item opens (the popover, the context menu): centred under the tray icon, or
// over it when the panel is at the bottom of the screen. Without the icon's geometry (trays that do not
// report it) the pointer stands in for the icon. The surface stays within `screen`, the available area of
// the screen it opens on.
QRect popoverGeometry(QSize size, std::optional<QRect> trayIcon, QPoint pointer, QRect screen);

// Where a surface opens when there is no tray to open at: the middle of `screen`, kept within it as above.
QRect centredPopoverGeometry(QSize size, QRect screen);

// `placed` moved as little as it takes to lie within `screen`; one larger than the screen keeps its top left
// corner on it.
QRect keptWithin(QRect placed, QRect screen);

} // namespace vantrel

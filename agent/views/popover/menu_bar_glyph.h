#pragma once

#include "agent/session/protection_status.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace vantrel {

// The blue of the dot that marks unseen access-request outcomes; it keeps its colour on any panel.
QColor menuBarBadgeColor();

// The glyph's canvas in logical pixels; the dot's geometry is given on it.
inline constexpr double kMenuBarGlyphSide = 18;

// The tray glyph in `rect`: the two-toned shield that reads on light and dark panels alike and, while
// outcomes are unseen, the dot in the top right corner with a ring cleared around it.
void paintMenuBarGlyph(QPainter& painter, const QRectF& rect, int unseenUpdates);
// The glyph at the sizes trays ask for.
QIcon menuBarGlyphIcon(int unseenUpdates);

// The tray item's spoken and tooltip text.
QString menuBarAccessibilityLabel(bool isLinked, ProtectionStatus status, int unseenUpdates);

} // namespace vantrel

#pragma once

#include <QPainterPath>
#include <QRectF>

namespace vantrel {

// A rounded rectangle whose corners ease into the straight sides instead of meeting them with a circular
// arc; `radius` gives the corner the visual weight of a circular corner of that radius.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

} // namespace vantrel

#include "agent/views/popover/shapes.h"

#include <algorithm>

namespace vantrel {

QPainterPath continuousRoundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    // The curve starts 1.28 radii from each corner; control points 0.64 of that length toward the corner
    // put its apex where a circular corner of `radius` has it, with a gentler entry.
    const double a = std::clamp(radius * 1.28, 0.0, std::min(rect.width(), rect.height()) / 2);
    const double c = a * 0.36;
    const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    path.moveTo(l + a, t);
    path.lineTo(r - a, t);
    path.cubicTo(r - c, t, r, t + c, r, t + a);
    path.lineTo(r, b - a);
    path.cubicTo(r, b - c, r - c, b, r - a, b);
    path.lineTo(l + a, b);
    path.cubicTo(l + c, b, l, b - c, l, b - a);
    path.lineTo(l, t + a);
    path.cubicTo(l, t + c, l + c, t, l + a, t);
    path.closeSubpath();
    return path;
}

} // namespace vantrel

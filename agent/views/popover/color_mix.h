#pragma once

#include <QColor>

namespace vantrel {

// The colour `t` of the way from `from` to `to`, alpha included; for colour changes that animate.
inline QColor mixedColor(const QColor& from, const QColor& to, double t)
{
    const auto lerp = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
        lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

inline QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace vantrel

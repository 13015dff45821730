#pragma once

#include "agent/views/popover/design_tokens.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <algorithm>

namespace vantrel {

// Drawing helpers the welcome illustrations share; they expect an antialiased painter. Inputs that switch between two
// looks come in as levels from 0 to 1; values in between are a change being animated, values past 1 a spring's
// overshoot.

inline double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

inline double mix(double from, double to, double progress)
{
    return from + (to - from) * progress;
}

// The system's black of shadows.
inline QColor black(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

// Colours do not overshoot: `progress` is clamped.
QColor mixColor(const QColor& from, const QColor& to, double progress);

// A discrete input on its way from one value to another.
template <class T> struct Change
{
    T from;
    T to;
    double progress = 1;

    bool changes() const { return !(from == to); }
    // How far a property that holds in `to` but not in `from` (or the reverse) has come.
    template <class Holds> double level(Holds holds) const
    {
        return mix(holds(from) ? 1.0 : 0.0, holds(to) ? 1.0 : 0.0, progress);
    }
};

// Saves the painter and scales and fades what follows about `anchor`; restores on destruction.
class LayerScope final
{
public:
    LayerScope(QPainter& painter, QPointF anchor, double scale, double opacity = 1);
    ~LayerScope();
    LayerScope(const LayerScope&) = delete;
    LayerScope& operator=(const LayerScope&) = delete;

private:
    QPainter& m_painter;
};

struct Shadow
{
    QColor color;
    double radius;
    QPointF offset;
};

// The blurred silhouette of `shape`; blurred images are cached per shape, colour and pixel density.
void paintShadow(QPainter& painter, const QPainterPath& shape, const Shadow& shadow);
// The blurred silhouette of the image `Shield` drawn into `frame`.
void paintShieldShadow(QPainter& painter, const QRectF& frame, const Shadow& shadow);
// The shadows drawn so far, and their release once no illustration is left to draw them again.
std::size_t cachedShadowCount();
void releaseCachedShadows();

QPainterPath capsule(const QRectF& rect);
QPainterPath circle(QPointF centre, double diameter);

// Fills `shape`, then strokes its outline with a line of `width` centred on it.
void fillAndStroke(
    QPainter& painter, const QPainterPath& shape, const QColor& fill, const QColor& stroke, double width = 1);

// A rectangle of `size` centred on `centre`.
QRectF centredRect(QPointF centre, QSizeF size);

// A symbol at its size beside text of `pointSize`, centred on `centre`.
void paintSymbolAt(QPainter& painter, const QString& name, QPointF centre, double pointSize, const QColor& color);

// One line of `text` starting at `left` and centred vertically on `centreY`.
void paintTextLine(
    QPainter& painter, const QString& text, const QFont& font, double left, double centreY, const QColor& color);
QSizeF textSize(const QFont& font, const QString& text);

// Paints `paint(from)` fading out under `paint(to)` fading in; only `to` once they are the same.
template <class T, class Paint> void paintCrossfade(QPainter& painter, const Change<T>& change, Paint paint)
{
    const double progress = clamp01(change.progress);
    if (!change.changes() || progress >= 1) {
        paint(change.to);
        return;
    }
    const double opacity = painter.opacity();
    painter.setOpacity(opacity * (1 - progress));
    paint(change.from);
    painter.setOpacity(opacity * progress);
    paint(change.to);
    painter.setOpacity(opacity);
}

} // namespace vantrel

#pragma once

#include <QPainter>
#include <QRectF>

#include <functional>

namespace vantrel {

// A device's screen: a `Surface` panel with its content, an outline that turns `Brand` and a protected
// badge that pops in at the top-trailing corner as `blocked` goes from 0 to 1.
struct ScreenFrame
{
    QSizeF size;
    double radius = 0;
    double blocked = 0;

    // Draws the frame at `frame.topLeft()`; `content` draws into the screen's rectangle.
    void paint(QPainter& painter, QPointF topLeft, const std::function<void(QPainter&, const QRectF&)>& content) const;

    // The badge's centre: its 24 pt circle overhangs the top-trailing corner by 9 pt each way.
    QPointF badgeCentre(QPointF topLeft) const;
};

} // namespace vantrel

#pragma once

#include <QPainter>
#include <QRectF>

namespace vantrel {

// The three devices of the suite illustration. Each draws a screen frame that turns protected as
// `blocked` goes from 0 to 1, with its stand or base; `paint` centres the device on `centre`.

struct MacMockup
{
    double blocked = 0;

    static QSizeF size();
    void paint(QPainter& painter, QPointF centre) const;
};

struct LaptopMockup
{
    double blocked = 0;

    static QSizeF size();
    void paint(QPainter& painter, QPointF centre) const;
};

struct PhoneMockup
{
    double blocked = 0;

    void paint(QPainter& painter, QPointF centre) const;
};

} // namespace vantrel

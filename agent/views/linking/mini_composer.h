#pragma once

#include <QPainter>
#include <QRectF>

namespace vantrel {

// A chat input with the protection shield. The bar sits at the bottom of the area it is given; the full
// form has two message lines above it, text on its leading side and the shield on its trailing side, the
// compact form only the shield in its middle.
struct MiniComposer
{
    double blocked = 0;
    bool compact = false;

    void paint(QPainter& painter, const QRectF& area) const;
    // Where the bar sits inside `area`.
    QRectF barRect(const QRectF& area) const;
};

} // namespace vantrel

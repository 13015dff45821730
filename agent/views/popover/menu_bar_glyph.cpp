/*
 * Draws the tray shield with an optional update dot, packs it into an icon at several sizes, and
 * words the matching accessibility text. The icon is made by running the same painting routine
 * once per size, so the dot keeps its proportions at each of them.
 */
#include "agent/views/popover/menu_bar_glyph.h"

#include "agent/views/popover/brand_images.h"

#include <QImage>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

// These lengths are in units of the 18-wide canvas and are scaled when painted. On a 36-wide
// canvas the scale is 2, so the dot is 11 wide with its left edge at 36 - 11 - 1 = 24.
constexpr double kDotSide = 5.5;
constexpr double kDotInset = 0.5;
constexpr double kRingWidth = 1.25;
// Panels ask for 16 to 24 pixels at one or two times scale.
constexpr int kIconSides[] = {16, 18, 22, 24, 32, 36, 44, 48};

} // namespace

QColor menuBarBadgeColor()
{
    return QColor::fromRgbF(0.2f, 99 / 255.0f, 234 / 255.0f, 1);
}

void paintMenuBarGlyph(QPainter& painter, const QRectF& rect, int unseenUpdates)
{
    // The glyph goes through a layer of its own so that clearing the ring touches nothing already painted
    // under it.
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Allocated in device pixels: an 18 by 18 rect at ratio 2 needs 36 by 36. Setting the ratio on
    // the layer lets the code below keep to logical coordinates.
    QImage layer((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the layer is drawn.
        QPainter g(&layer);
        g.setRenderHint(QPainter::Antialiasing);
        const QRectF canvas(QPointF(0, 0), rect.size());
        paintBrandImage(g, BrandImage::MenuBarShield, canvas);
        if (unseenUpdates > 0) {
            const double scale = canvas.width() / kMenuBarGlyphSide;
            const double side = kDotSide * scale;
            const QRectF dot(canvas.right() - side - kDotInset * scale, kDotInset * scale, side, side);
            const double ring = kRingWidth * scale;
            g.setPen(Qt::NoPen);
            // `DestinationOut` erases by the brush's opacity, so its black never shows. The
            // cleared circle is 5.5 + 2 * 1.25 = 8 units wide, and the dot then fills its middle.
            // At the top and right the ring reaches past the canvas and is cut off.
            g.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            g.setBrush(Qt::black);
            g.drawEllipse(dot.adjusted(-ring, -ring, ring, ring));
            g.setCompositionMode(QPainter::CompositionMode_SourceOver);
            g.setBrush(menuBarBadgeColor());
            g.drawEllipse(dot);
        }
    }
    painter.drawImage(rect.topLeft(), layer);
}

QIcon menuBarGlyphIcon(int unseenUpdates)
{
    QIcon icon;
    for (const int side : kIconSides) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintMenuBarGlyph(painter, QRectF(0, 0, side, side), unseenUpdates);
        // Painting must be finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString menuBarAccessibilityLabel(bool isLinked, ProtectionStatus status, int unseenUpdates)
{
    // Without a link, neither the status nor the number of updates is mentioned.
    if (!isLinked)
        return u"Vantrel AI Blocker, setup needed"_s;
    QString text;
    switch (status) {
    case ProtectionStatus::on:
        text = u"Vantrel AI Blocker, blocking on"_s;
        break;
    case ProtectionStatus::connecting:
        text = u"Vantrel AI Blocker, starting"_s;
        break;
    case ProtectionStatus::off:
    case ProtectionStatus::stopping:
    case ProtectionStatus::unavailable:
        text = u"Vantrel AI Blocker, blocking off"_s;
        break;
    }
    // Zero adds nothing, and one has its own singular wording.
    if (unseenUpdates == 1)
        text += u", 1 new access request update"_s;
    else if (unseenUpdates > 1)
        text += u", %1 new access request updates"_s.arg(unseenUpdates);
    return text;
}

} // namespace vantrel

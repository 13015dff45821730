#include "agent/views/popover/symbols.h"

#include <QHash>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

namespace vantrel {

namespace {

// The system's symbol names onto the icon set's files.
const QHash<QString, QString>& symbolTable()
{
    static const QHash<QString, QString> table {
        {QStringLiteral("arrow.clockwise"), QStringLiteral("arrow-clockwise")},
        {QStringLiteral("arrow.up.circle"), QStringLiteral("arrow-up-circle")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("arrow-up-right")},
        {QStringLiteral("checkmark"), QStringLiteral("check-lg")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check-circle-fill")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("patch-check-fill")},
        {QStringLiteral("checkmark.shield.fill"), QStringLiteral("shield-fill-check")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron-left")},
        {QStringLiteral("cloud.fill"), QStringLiteral("cloud-fill")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("display")},
        {QStringLiteral("ellipsis"), QStringLiteral("three-dots")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("exclamation-triangle-fill")},
        {QStringLiteral("globe"), QStringLiteral("globe")},
        {QStringLiteral("hand.raised.fill"), QStringLiteral("hand-index-fill")},
        {QStringLiteral("iphone"), QStringLiteral("phone")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("person.2.badge.key.fill"), QStringLiteral("person-fill-lock")},
        {QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("person-fill-check")},
        {QStringLiteral("person.crop.circle.fill"), QStringLiteral("person-circle")},
        {QStringLiteral("puzzlepiece.extension"), QStringLiteral("puzzle")},
        {QStringLiteral("puzzlepiece.extension.fill"), QStringLiteral("puzzle-fill")},
        {QStringLiteral("safari"), QStringLiteral("compass")},
        {QStringLiteral("shield"), QStringLiteral("shield")},
        {QStringLiteral("sparkles"), QStringLiteral("stars")},
        {QStringLiteral("tray"), QStringLiteral("inbox")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("x-circle-fill")},
        {QStringLiteral("xmark.shield.fill"), QStringLiteral("shield-fill-x")},
    };
    return table;
}

// The symbol as a tinted raster of `pixels`, cached per name, size and colour.
QImage tintedSymbol(const QString& resource, QSize pixels, const QColor& color)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

} // namespace

std::optional<QString> symbolResource(const QString& name)
{
    const auto it = symbolTable().constFind(name);
    if (it == symbolTable().cend())
        return std::nullopt;
    return QStringLiteral(":/symbols/%1.svg").arg(*it);
}

bool hasSymbol(const QString& name)
{
    return symbolTable().contains(name);
}

QStringList symbolNames()
{
    return symbolTable().keys();
}

void paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color)
{
    const auto resource = symbolResource(name);
    if (!resource || rect.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::ceil(rect.width() * ratio)), int(std::ceil(rect.height() * ratio)));
    const QString key = QStringLiteral("symbol|%1|%2x%3|%4")
                            .arg(name)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(color.rgba(), 8, 16);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(tintedSymbol(*resource, pixels, color));
        QPixmapCache::insert(key, pixmap);
    }
    pixmap.setDevicePixelRatio(ratio);
    painter.drawPixmap(rect.topLeft(), pixmap);
}

} // namespace vantrel

/*
 * Turns a symbol name into a tinted drawing. paintSymbol() looks the name up in a fixed table,
 * gets a black mask of the symbol from a cache, which renders it from the embedded SVG when first
 * asked, and fills a copy of that mask with the wanted colour before drawing it. The mask depends
 * on name and pixel size, so the same symbol on a display of another scale gets a mask of its own.
 */
#include "agent/views/popover/symbols.h"

#include <QHash>
#include <QSvgRenderer>

#include <cmath>
#include <map>
#include <tuple>

namespace vantrel {

namespace {

// The system's symbol names onto the icon set's files.
const QHash<QString, QString>& symbolTable()
{
    // A name missing here has no symbol: hasSymbol() denies it and paintSymbol() draws nothing. A
    // new entry needs its SVG under :/symbols/ as well.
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

// The symbol's coverage as a raster of `pixels`, in opaque black.
QImage symbolMask(const QString& resource, QSize pixels)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn over it.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
    return image;
}

// Masks are kept per name and size, never per colour: an animated colour would otherwise rasterise the
// vector image again on every frame and push everything else out of a shared cache.
const QImage& cachedMask(const QString& name, const QString& resource, QSize pixels)
{
    // Entries are not evicted, and a std::map does not move its nodes, so the returned reference
    // stays valid as others are added. A null mask from an unreadable file is kept too, which
    // spares another attempt at each paint. Nothing locks the map, so callers must stay on one
    // thread.
    static std::map<std::tuple<QString, int, int>, QImage> masks;
    auto key = std::make_tuple(name, pixels.width(), pixels.height());
    auto it = masks.find(key);
    if (it == masks.end())
        it = masks.emplace(std::move(key), symbolMask(resource, pixels)).first;
    return it->second;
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
    // Rounded up so that the mask covers the rectangle in device pixels: a side of 11.55 at ratio
    // 2 is 23.1, hence 24.
    const QSize pixels(int(std::ceil(rect.width() * ratio)), int(std::ceil(rect.height() * ratio)));
    const QImage& mask = cachedMask(name, *resource, pixels);
    if (mask.isNull())
        return;
    // Tinting a symbol-sized copy costs far less than drawing the vector image again.
    QImage tinted = mask.copy();
    {
        // The inner scope ends this painter before the image is changed and drawn below.
        QPainter p(&tinted);
        // SourceIn keeps the mask's alpha and replaces its black, so smooth edges survive and a
        // translucent colour scales them down.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), color);
    }
    // With the ratio set, 24 pixels at ratio 2 take 12 units on the painter rather than 24.
    tinted.setDevicePixelRatio(ratio);
    painter.drawImage(rect.topLeft(), tinted);
}

} // namespace vantrel

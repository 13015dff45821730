#include "agent/views/linking/illustration_painting.h"

#include "agent/views/popover/brand_images.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/symbols.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <unordered_map>
#include <vector>

namespace vantrel {

namespace {

// One pass of a running-sum box blur over the alpha bytes of each line; three passes approach a Gaussian.
void boxBlurLines(uchar* bits, int lines, int length, qsizetype lineStep, qsizetype pixelStep, int radius)
{
    std::vector<int> source(std::size_t(length), 0);
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        uchar* start = bits + line * lineStep;
        for (int i = 0; i < length; ++i)
            source[std::size_t(i)] = start[i * pixelStep];
        int sum = 0;
        for (int i = -radius - 1; i < radius; ++i)
            sum += (i >= 0 && i < length) ? source[std::size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            const int enter = i + radius;
            const int leave = i - radius - 1;
            sum += enter < length ? source[std::size_t(enter)] : 0;
            sum -= leave >= 0 ? source[std::size_t(leave)] : 0;
            start[i * pixelStep] = uchar(sum / window);
        }
    }
}

// The silhouette that `draw` paints into `bounds`, blurred to `radius` and tinted, with its top-left corner
// at `bounds` grown by the blur's reach.
QPixmap blurredSilhouette(
    const QRectF& bounds, double radius, const QColor& color, qreal ratio, const std::function<void(QPainter&)>& draw)
{
    const double sigma = radius / 2; // a shadow's radius spans about two standard deviations
    const int reach = int(std::ceil(3 * sigma * ratio));
    const QSize pixels(
        int(std::ceil(bounds.width() * ratio)) + 2 * reach, int(std::ceil(bounds.height() * ratio)) + 2 * reach);
    QImage alpha(pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(reach, reach);
        p.scale(ratio, ratio);
        p.translate(-bounds.topLeft());
        draw(p);
    }
    const int box = std::max(1, int(std::lround(sigma * ratio)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurLines(alpha.bits(), alpha.height(), alpha.width(), alpha.bytesPerLine(), 1, box);
        boxBlurLines(alpha.bits(), alpha.width(), alpha.height(), 1, alpha.bytesPerLine(), box);
    }
    QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(color);
    {
        QPainter p(&tinted);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, alpha);
    }
    QPixmap pixmap = QPixmap::fromImage(tinted);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// A running FNV-1a hash of whole numbers, for cache keys that need no text.
class KeyHash final
{
public:
    KeyHash& add(qint64 value)
    {
        for (int byte = 0; byte < 8; ++byte)
            m_hash = (m_hash ^ quint64((value >> (8 * byte)) & 0xFF)) * 0x100000001b3ULL;
        return *this;
    }
    // Positions and lengths to a hundredth of a point.
    KeyHash& add(double value) { return add(qint64(std::llround(value * 100))); }
    quint64 value() const { return m_hash; }

private:
    quint64 m_hash = 0xcbf29ce484222325ULL;
};

// Blurred silhouettes by shape, blur, colour and pixel density. Kept apart from the shared pixmap cache, so
// that nothing else pushes them out while an illustration runs; a scene has a handful of them.
std::unordered_map<quint64, QPixmap>& cachedShadows()
{
    static std::unordered_map<quint64, QPixmap> shadows;
    return shadows;
}

QPixmap& shadowSlot(quint64 key, bool& found)
{
    auto& shadows = cachedShadows();
    constexpr std::size_t kLimit = 64;
    if (shadows.size() >= kLimit && !shadows.contains(key))
        shadows.clear();
    const auto [it, inserted] = shadows.try_emplace(key);
    found = !inserted;
    return it->second;
}

void paintCachedShadow(QPainter& painter, const QRectF& bounds, const Shadow& shadow, KeyHash shape,
    const std::function<void(QPainter&)>& draw)
{
    if (bounds.isEmpty() || shadow.color.alpha() == 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const quint64 key = shape.add(shadow.radius).add(qint64(shadow.color.rgba())).add(ratio).value();
    bool found = false;
    QPixmap& pixmap = shadowSlot(key, found);
    if (!found) {
        // Drawn at the origin so that the same shape anywhere shares one cache entry.
        const QRectF origin(QPointF(0, 0), bounds.size());
        pixmap = blurredSilhouette(origin, shadow.radius, shadow.color, ratio, [&](QPainter& p) {
            p.translate(-bounds.topLeft());
            draw(p);
        });
    }
    const double reach = std::ceil(3 * shadow.radius / 2 * ratio) / ratio;
    painter.drawPixmap(bounds.topLeft() + shadow.offset - QPointF(reach, reach), pixmap);
}

KeyHash pathKey(const QPainterPath& path, QPointF origin)
{
    KeyHash key;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        key.add(qint64(e.type)).add(e.x - origin.x()).add(e.y - origin.y());
    }
    return key;
}

} // namespace

QColor mixColor(const QColor& from, const QColor& to, double progress)
{
    // Mixed premultiplied, so that a faint tint fades into an opaque colour without a stronger tint between.
    const double t = clamp01(progress);
    const double alpha = mix(from.alphaF(), to.alphaF(), t);
    if (alpha <= 0)
        return QColor(Qt::transparent);
    const auto channel = [&](double a, double b) { return float(mix(a * from.alphaF(), b * to.alphaF(), t) / alpha); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
        channel(from.blueF(), to.blueF()), float(alpha));
}

LayerScope::LayerScope(QPainter& painter, QPointF anchor, double scale, double opacity)
    : m_painter(painter)
{
    m_painter.save();
    m_painter.translate(anchor);
    m_painter.scale(scale, scale);
    m_painter.translate(-anchor);
    m_painter.setOpacity(m_painter.opacity() * clamp01(opacity));
}

LayerScope::~LayerScope()
{
    m_painter.restore();
}

std::size_t cachedShadowCount()
{
    return cachedShadows().size();
}

void releaseCachedShadows()
{
    cachedShadows() = {};
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const Shadow& shadow)
{
    const QRectF bounds = shape.boundingRect();
    paintCachedShadow(
        painter, bounds, shadow, pathKey(shape, bounds.topLeft()), [&](QPainter& p) { p.fillPath(shape, Qt::black); });
}

void paintShieldShadow(QPainter& painter, const QRectF& frame, const Shadow& shadow)
{
    // Told apart from path keys by a first value that no element type has.
    const KeyHash key = KeyHash().add(qint64(-1)).add(frame.width()).add(frame.height());
    paintCachedShadow(painter, frame, shadow, key, [&](QPainter& p) { paintBrandImage(p, BrandImage::Shield, frame); });
}

QPainterPath capsule(const QRectF& rect)
{
    return continuousRoundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

QPainterPath circle(QPointF centre, double diameter)
{
    QPainterPath path;
    path.addEllipse(centre, diameter / 2, diameter / 2);
    return path;
}

void fillAndStroke(QPainter& painter, const QPainterPath& shape, const QColor& fill, const QColor& stroke, double width)
{
    painter.fillPath(shape, fill);
    QPen pen(stroke, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(shape, pen);
}

QRectF centredRect(QPointF centre, QSizeF size)
{
    return {centre - QPointF(size.width(), size.height()) / 2, size};
}

void paintSymbolAt(QPainter& painter, const QString& name, QPointF centre, double pointSize, const QColor& color)
{
    const double side = symbolSide(pointSize);
    paintSymbol(painter, name, centredRect(centre, {side, side}), color);
}

void paintTextLine(
    QPainter& painter, const QString& text, const QFont& font, double left, double centreY, const QColor& color)
{
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(left, centreY - metrics.height() / 2 + metrics.ascent()), text);
    painter.restore();
}

QSizeF textSize(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

} // namespace vantrel

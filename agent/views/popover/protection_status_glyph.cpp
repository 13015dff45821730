/*
 * Paints a round status glyph in layers: a tinted disc, a shield with an optional glow, and a
 * check badge that scales in. setState() starts the tone and badge animations, whose frames call
 * update(), and creates or deletes the ring child. paintEvent() mixes the tone for the current
 * frame and hands it to paintShield(), which keeps its finished picture in m_shield and redraws it
 * only when the status, the colour or the pixel ratio differs. The image helpers work on raw
 * device pixels to make that picture.
 */
#include "agent/views/popover/protection_status_glyph.h"

#include "agent/views/popover/brand_images.h"
#include "agent/views/popover/color_mix.h"
#include "agent/views/popover/spinning_ring.h"
#include "agent/views/popover/symbols.h"
#include "agent/views/view_environment.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrel {

namespace {

// In logical points; centred in the glyph it leaves (56 − 30) / 2 = 13 on each side, which holds
// the 10-point blur.
constexpr double kShieldSide = 30;
constexpr double kShadowRadius = 10;
constexpr double kShadowDrop = 4;

AnimationCurve changeCurve()
{
    return AnimationCurve::easeInOut(0.25);
}

// Three box passes over the alpha channel come close to a Gaussian of `radius`.
QImage blurredAlpha(const QImage& source, int radius)
{
    // Black with any alpha is valid in this premultiplied format, so the passes below can write
    // alpha alone.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Each pass spreads the alpha by `box` pixels, so three passes stay within the radius: 10
    // gives box 3, a window of 7 and a reach of 9.
    const int box = std::max(1, radius / 3);
    std::vector<int> line;
    for (int pass = 0; pass < 3; ++pass) {
        for (const bool horizontal : {true, false}) {
            const int length = horizontal ? image.width() : image.height();
            const int lines = horizontal ? image.height() : image.width();
            line.resize(size_t(length));
            for (int l = 0; l < lines; ++l) {
                const auto at = [&](int i) -> QRgb& {
                    return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? l : i))[horizontal ? i : l];
                };
                // The line is copied first because the results overwrite pixels that later windows
                // still read.
                for (int i = 0; i < length; ++i)
                    line[size_t(i)] = qAlpha(at(i));
                int sum = 0;
                // The window around pixel 0 hangs over the edge, where the end pixel is repeated;
                // with box 3 it counts pixel 0 four times.
                for (int i = -box; i <= box; ++i)
                    sum += line[size_t(std::clamp(i, 0, length - 1))];
                for (int i = 0; i < length; ++i) {
                    at(i) = qRgba(0, 0, 0, sum / (2 * box + 1));
                    // Sliding costs one addition and one subtraction whatever the window's size:
                    // with box 3, going from pixel 5 to 6 adds pixel 9 and drops pixel 2.
                    sum += line[size_t(std::min(i + box + 1, length - 1))] - line[size_t(std::max(i - box, 0))];
                }
            }
        }
    }
    return image;
}

QImage shieldImage(QSizeF size, qreal ratio)
{
    // The image keeps a pixel ratio of 1, so the painter is scaled by hand: 30 points at ratio 2
    // give 60 pixels.
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ratio, ratio);
    paintBrandImage(painter, BrandImage::Shield, QRectF(QPointF(0, 0), size));
    return image;
}

// Pulls every pixel toward its grey by 1 − `saturation`.
void desaturate(QImage& image, double saturation)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            // Each result lies between the channel and the grey, so it cannot exceed a
            // premultiplied pixel's alpha. With 0.35, (200, 100, 50) has grey 126 and becomes
            // (152, 117, 99).
            const int grey = qGray(p);
            const auto channel = [&](int c) { return int(std::lround(grey + saturation * (c - grey))); };
            row[x] = qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), qAlpha(p));
        }
    }
}

// The shield's outline blurred and dropped a little, in `color`.
void paintShadow(QPainter& painter, const QRectF& frame, const QColor& color, qreal ratio)
{
    // The mask is larger than the shield by the blur radius on each side, or the blur would be cut
    // off at its edges.
    const QRectF area = frame.adjusted(-kShadowRadius, -kShadowRadius, kShadowRadius, kShadowRadius);
    QImage mask((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        paintBrandImage(p, BrandImage::Shield, QRectF(QPointF(kShadowRadius, kShadowRadius), frame.size()));
    }
    QImage shadow = blurredAlpha(mask, int(kShadowRadius * ratio));
    {
        QPainter p(&shadow);
        // SourceIn swaps the blurred black for `color`, scaled by the mask's alpha.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), color);
    }
    shadow.setDevicePixelRatio(ratio);
    painter.drawImage(area.topLeft() + QPointF(0, kShadowDrop), shadow);
}

} // namespace

ProtectionStatusGlyph::ProtectionStatusGlyph(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(int(kSide), int(kSide));
    connect(&m_tone, &AnimatedValue::frame, this, qOverload<>(&QWidget::update));
    connect(&m_badge, &AnimatedValue::frame, this, qOverload<>(&QWidget::update));
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

void ProtectionStatusGlyph::setState(ProtectionStatus status, BrandColor tone)
{
    // Only a new tone restarts the mix: the old target becomes its start, and m_tone runs from 0,
    // all old, to 1, all new.
    if (tone != m_toTone) {
        m_fromTone = std::exchange(m_toTone, tone);
        m_tone.setValue(0);
        m_tone.animateTo(1, changeCurve());
    }
    m_status = status;
    m_badge.animateTo(status == ProtectionStatus::on ? 1 : 0, changeCurve());
    // Every ring starts still and turns from when it is shown.
    if (status == ProtectionStatus::connecting && !m_ring) {
        m_ring = new SpinningRing(kSide, this);
        m_ring->setGeometry(rect());
        m_ring->show();
    } else if (status != ProtectionStatus::connecting && m_ring) {
        delete m_ring;
        m_ring = nullptr;
    }
    update();
}

void ProtectionStatusGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tone = mixedColor(brandColor(m_fromTone), brandColor(m_toTone), m_tone.value());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(tone, m_status == ProtectionStatus::on ? 0.14 : 0.08));
    painter.drawEllipse(QRectF(0, 0, kSide, kSide));
    // The ring, a child, runs round the rim clear of the shield.
    paintShield(painter, tone);
    paintBadge(painter);
}

void ProtectionStatusGlyph::paintShield(QPainter& painter, const QColor& tone)
{
    const qreal ratio = painter.device()->devicePixelRatioF();
    const std::pair drawnFor {m_status, tone.rgba()};
    // While the tone animates, the colour changes and the picture is redrawn; once it settles,
    // repaints just copy m_shield.
    if (m_shield.isNull() || m_shield.devicePixelRatio() != ratio || m_shieldDrawnFor != drawnFor) {
        m_shield = QImage((QSizeF(kSide, kSide) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_shield.setDevicePixelRatio(ratio);
        m_shield.fill(Qt::transparent);
        QPainter layer(&m_shield);
        layer.setRenderHint(QPainter::Antialiasing);
        const double inset = (kSide - kShieldSide) / 2;
        const QRectF frame(inset, inset, kShieldSide, kShieldSide);
        if (m_status == ProtectionStatus::on)
            paintShadow(layer, frame, withOpacity(tone, 0.35), ratio);
        QImage shield = shieldImage(frame.size(), ratio);
        // An unavailable shield is both greyed here and faded below; other states besides on and
        // connecting are only greyed.
        if (m_status != ProtectionStatus::on && m_status != ProtectionStatus::connecting)
            desaturate(shield, 0.35);
        shield.setDevicePixelRatio(ratio);
        layer.setOpacity(m_status == ProtectionStatus::unavailable ? 0.5 : 1);
        layer.drawImage(frame.topLeft(), shield);
        m_shieldDrawnFor = drawnFor;
    }
    painter.drawImage(QPointF(0, 0), m_shield);
}

// Grows from (nearly) nothing about its centre while fading in, and the reverse when it leaves.
void ProtectionStatusGlyph::paintBadge(QPainter& painter) const
{
    const double shown = m_badge.value();
    if (shown <= 0)
        return;
    painter.save();
    painter.setOpacity(shown);
    // The origin moves to the badge's centre, (48, 46), so that the scale grows it in place.
    painter.translate(kSide / 2 + 20, kSide / 2 + 18);
    // A scale of zero would leave a transform that cannot be inverted.
    const double scale = std::max(shown, 0.00001);
    painter.scale(scale, scale);
    painter.setBrush(brandColor(BrandColor::Success));
    painter.setPen(QPen(brandColor(BrandColor::Surface), 2.5));
    painter.drawEllipse(QRectF(-10, -10, 20, 20));
    const double side = symbolSide(9);
    paintSymbol(painter, QStringLiteral("checkmark"), QRectF(-side / 2, -side / 2, side, side),
        brandColor(BrandColor::Surface));
    painter.restore();
}

} // namespace vantrel

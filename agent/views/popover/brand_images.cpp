/*
 * Draws the brand artwork as vector paths and fits it into the frame a caller gives. One table
 * ties each image to its name, design box, natural size and drawing function, and the public
 * functions all read it. paintBrandImage maps the design box onto the frame and then calls the
 * drawing function, which works in design units and may leave its pen and brush set because the
 * painter's state is restored afterwards.
 */
#include "agent/views/popover/brand_images.h"

#include "agent/views/popover/design_tokens.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace vantrel {

namespace {

// The shield outline in a 100 × 100 design box; its sides span x 10 to 90 and y 4 to 97.
QPainterPath shieldPath()
{
    QPainterPath path;
    path.moveTo(50, 4);
    path.cubicTo(63, 12, 77, 15.5, 90, 15.5);
    path.lineTo(90, 46);
    path.cubicTo(90, 71, 73, 87.5, 50, 97);
    path.cubicTo(27, 87.5, 10, 71, 10, 46);
    path.lineTo(10, 15.5);
    path.cubicTo(23, 15.5, 37, 12, 50, 4);
    path.closeSubpath();
    return path;
}

QPainterPath checkPath()
{
    QPainterPath path;
    path.moveTo(33, 50);
    path.lineTo(45, 62);
    path.lineTo(68, 37);
    return path;
}

// The end points are in the coordinates of the path being filled, so callers pass that path's own
// top and bottom: 4 and 97 for the shield, 0 and 100 for the square.
QLinearGradient brandGradient(double top, double bottom)
{
    const QColor brand = brandColor(BrandColor::Brand);
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, brand.lighter(118));
    gradient.setColorAt(1, brand.darker(112));
    return gradient;
}

void drawShield(QPainter& p)
{
    p.fillPath(shieldPath(), brandGradient(4, 97));
    // A soft rim of light keeps the glyph readable on a brand-toned background.
    p.setPen(QPen(QColor(255, 255, 255, 56), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(QTransform::fromTranslate(-50, -50).scale(0.9, 0.9).translate(50 / 0.9, 50 / 0.9).map(shieldPath()));
    p.setPen(QPen(brandColor(BrandColor::OnBrand), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(checkPath());
}

void drawMark(QPainter& p)
{
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, 100, 100), 26, 26);
    p.fillPath(square, brandGradient(0, 100));
    // The last call applies first: a point moves by -50, shrinks to 0.62, then moves by (50, 52).
    // The shield's sides at x 10 and 90 land on 25.2 and 74.8.
    const QTransform inset = QTransform::fromTranslate(50, 52).scale(0.62, 0.62).translate(-50, -50);
    p.fillPath(inset.map(shieldPath()), brandColor(BrandColor::OnBrand));
    // The transform maps the path but not the pen, so the width is scaled by hand: 9 × 0.62 = 5.58
    // units.
    p.setPen(QPen(brandColor(BrandColor::Brand), 9 * 0.62, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath v;
    v.moveTo(35, 38);
    v.lineTo(50, 66);
    v.lineTo(65, 38);
    p.drawPath(inset.map(v));
}

void drawMenuBarShield(QPainter& p)
{
    // 18 × 18 canvas, the shield 14 high in its middle. Trays tell an application nothing of their panel's
    // colours, so the glyph carries both tones: on a dark panel it reads as a light shield, on a light one by
    // its dark outline and check.
    const QColor light(0xff, 0xff, 0xff);
    const QColor dark(0x1d, 0x1d, 0x1f);
    const QTransform box = QTransform::fromTranslate(50, 50).scale(0.78, 0.78).translate(-50, -50);
    p.setPen(QPen(dark, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(light);
    p.drawPath(box.map(shieldPath()));
    p.setPen(QPen(dark, 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The check is an open path; with the light brush still set, the area it spans would be filled
    // too.
    p.setBrush(Qt::NoBrush);
    p.drawPath(box.map(checkPath()));
}

struct ImageEntry
{
    BrandImage image;
    const char16_t* name;
    QRectF designBox;
    QSizeF size;
    void (*draw)(QPainter&);
};

// Indexed by the enum's value, so the rows must stay in the order of BrandImage.
const ImageEntry kImages[] = {
    {BrandImage::Mark, u"Mark", QRectF(0, 0, 100, 100), QSizeF(32, 32), drawMark},
    {BrandImage::Shield, u"Shield", QRectF(8, 2, 84, 97), QSizeF(26, 30), drawShield},
    {BrandImage::MenuBarShield, u"MenuBarShield", QRectF(0, 0, 100, 100), QSizeF(18, 18), drawMenuBarShield},
};

const ImageEntry& entry(BrandImage image)
{
    return kImages[static_cast<int>(image)];
}

} // namespace

QStringView brandImageName(BrandImage image)
{
    return entry(image).name;
}

std::optional<BrandImage> brandImageNamed(QStringView name)
{
    for (const ImageEntry& e : kImages) {
        if (name == QStringView(e.name))
            return e.image;
    }
    return std::nullopt;
}

QSizeF brandImageSize(BrandImage image)
{
    return entry(image).size;
}

void paintBrandImage(QPainter& painter, BrandImage image, const QRectF& frame)
{
    const ImageEntry& e = entry(image);
    if (frame.isEmpty())
        return;
    // A Mark in a 40 × 20 frame is fitted to 20 × 20, which gives a scale of 0.2 and an origin 10
    // right of the frame's left edge.
    const QSizeF fitted = e.designBox.size().scaled(frame.size(), Qt::KeepAspectRatio);
    const double scale = fitted.width() / e.designBox.width();
    const QPointF origin = frame.center() - QPointF(fitted.width(), fitted.height()) / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    painter.scale(scale, scale);
    painter.translate(-e.designBox.topLeft());
    e.draw(painter);
    painter.restore();
}

} // namespace vantrel

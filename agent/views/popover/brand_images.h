#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QStringView>

#include <optional>

namespace vantrel {

// The three named images, drawn as vector paths in the current appearance.
enum class BrandImage {
    Mark, // beside the product name in the wordmark
    Shield, // the protection glyph
    MenuBarShield, // the tray glyph: a light shield with a dark outline and check, legible on any panel
};

inline constexpr BrandImage kBrandImages[] = {BrandImage::Mark, BrandImage::Shield, BrandImage::MenuBarShield};

QStringView brandImageName(BrandImage image);
std::optional<BrandImage> brandImageNamed(QStringView name);

// The artwork's own size in logical pixels; its aspect ratio is kept wherever it is drawn.
QSizeF brandImageSize(BrandImage image);

// Draws the image fitted into `frame` with its aspect ratio kept, centred.
void paintBrandImage(QPainter& painter, BrandImage image, const QRectF& frame);

} // namespace vantrel

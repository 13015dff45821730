#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace vantrel {

// Limits on what a downloaded logo may make us allocate.
inline constexpr qint64 kMaxLogoDecodedPixels = 4096 * 4096;
inline constexpr int kMaxLogoFrames = 64;

// Draws SVG bytes into a square of `size` logical pixels at `devicePixelRatio`; none when the bytes are not
// a usable SVG, name anything outside themselves, or draw nothing. Logos with clip paths go to librsvg,
// which handles them; the others to Qt's renderer. Safe to call on any thread.
std::optional<QImage> renderLogoSVG(const QByteArray& svg, double size, double devicePixelRatio);

// True when no pixel has an alpha above 8 of 255 (an empty or invisible image).
bool isBlankImage(const QImage& image);

// A bitmap logo: the first frame when it shows something, else the largest frame. SVG and frames or
// images above the pixel limit are refused.
std::optional<QImage> decodeRasterLogo(const QByteArray& data);

} // namespace vantrel

/*
 * Turns logo bytes into images along two separate paths, one for SVG and one for bitmaps. The SVG
 * path checks the size and the references first, then picks one of two renderers by whether the
 * text mentions clip paths. The bitmap path walks the frames of a file and chooses one. Both paths
 * reject blank results through isBlankImage, and both are held to the same pixel limit. No state
 * is kept between calls here, apart from the shared librsvg entry points.
 */
#include "agent/views/popover/logo_rasterizer.h"

#include "agent/views/popover/logo_svg_normalizer.h"
#include "agent/views/popover/rsvg_library.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QScopeGuard>
#include <QSvgRenderer>

#include <cmath>

namespace vantrel {

namespace {

std::optional<QImage> renderWithQt(const QByteArray& svg, int pixels)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return std::nullopt;
    // A logo that is not square is fitted, not stretched: one of 200 by 100 drawn at 64 pixels
    // covers 64 by 32, and the rest stays transparent.
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill they would show around the logo and
    // mislead the blank check.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

// librsvg with no base file: it resolves no reference to a file or a web address.
std::optional<QImage> renderWithRsvg(const QByteArray& svg, int pixels)
{
    // Without the library there is no result: the caller does not fall back to Qt's renderer for a
    // logo with clip paths.
    const RsvgLibrary* rsvg = RsvgLibrary::shared();
    if (!rsvg)
        return std::nullopt;
    GInputStream* stream = rsvg->memoryInputStreamNewFromData(svg.constData(), svg.size(), nullptr);
    const auto unrefStream = qScopeGuard([rsvg, stream] { rsvg->objectUnref(stream); });
    GError* error = nullptr;
    // The error is captured by reference because loading or drawing sets it later. The guards run
    // in reverse order at every return, so the surface and the handle go before the stream.
    const auto freeError = qScopeGuard([rsvg, &error] {
        if (error)
            rsvg->errorFree(error);
    });
    RsvgHandle* handle = rsvg->handleNewFromStreamSync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    if (!handle)
        return std::nullopt;
    const auto unrefHandle = qScopeGuard([rsvg, handle] { rsvg->objectUnref(handle); });

    cairo_surface_t* surface = rsvg->imageSurfaceCreate(CAIRO_FORMAT_ARGB32, pixels, pixels);
    const auto destroySurface = qScopeGuard([rsvg, surface] { rsvg->surfaceDestroy(surface); });
    if (rsvg->surfaceStatus(surface) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    cairo_t* cr = rsvg->create(surface);
    const RsvgRectangle viewport {0, 0, double(pixels), double(pixels)};
    const bool drawn = rsvg->handleRenderDocument(handle, cr, &viewport, &error);
    rsvg->destroy(cr);
    if (!drawn)
        return std::nullopt;
    // Pending drawing must reach the memory before the pixels are read directly.
    rsvg->surfaceFlush(surface);
    // Cairo's ARGB32 is premultiplied, native-endian: the same layout as Qt's.
    const QImage view(rsvg->imageSurfaceGetData(surface), pixels, pixels, rsvg->imageSurfaceGetStride(surface),
        QImage::Format_ARGB32_Premultiplied);
    // The view only borrows the surface's memory, which the guard frees on return, so the pixels
    // must be copied out first.
    return view.copy();
}

bool withinPixelLimit(QSize size)
{
    // A reader may not know the size before decoding; an invalid size passes here and the decoded
    // image is checked again. The product is taken in 64 bits, as 100000 by 100000 would overflow
    // an int.
    return !size.isValid() || qint64(size.width()) * size.height() <= kMaxLogoDecodedPixels;
}

qint64 area(const QImage& image)
{
    return qint64(image.width()) * image.height();
}

} // namespace

std::optional<QImage> renderLogoSVG(const QByteArray& svg, double size, double devicePixelRatio)
{
    const double pixelSide = std::ceil(size * devicePixelRatio);
    // Written as a negation so that NaN fails too, along with zero and negative sizes. A side of
    // 4096 just passes. Since the check is done in doubles, the conversion to int below stays in
    // range.
    if (!(pixelSide >= 1) || pixelSide * pixelSide > double(kMaxLogoDecodedPixels))
        return std::nullopt;
    if (referencesExternalResource(QString::fromUtf8(svg)))
        return std::nullopt;
    const int pixels = int(pixelSide);
    auto image = usesClipPath(svg) ? renderWithRsvg(svg, pixels) : renderWithQt(svg, pixels);
    if (!image || isBlankImage(*image))
        return std::nullopt;
    // Set only after drawing, which works in device pixels. A size of 18 at ratio 1.25 gives 22.5,
    // rounded up to 23 pixels.
    image->setDevicePixelRatio(devicePixelRatio);
    return image;
}

bool isBlankImage(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return true;
    // One known format lets each pixel be read as a QRgb, whatever the source's depth or palette.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAlpha(line[x]) > 8)
                return false;
        }
    }
    return true;
}

std::optional<QImage> decodeRasterLogo(const QByteArray& data)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // SVG goes through the normaliser and its own checks, never through the bitmap path.
    if (reader.format().startsWith("svg"))
        return std::nullopt;

    QImage first;
    QImage largest;
    for (int frame = 0; frame < kMaxLogoFrames; ++frame) {
        // Taken before the read, to tell below whether reading moved the reader on by itself. A
        // frame over the limit is not read, so it is passed by the jump.
        const int before = reader.currentImageNumber();
        if (withinPixelLimit(reader.size())) {
            const QImage image = reader.read();
            if (image.isNull())
                break;
            if (withinPixelLimit(image.size())) {
                // If frame 0 is over the limit, `first` stays null and the choice falls to the
                // largest of the later frames.
                if (frame == 0)
                    first = image;
                // A null image has area 0, so the first accepted frame always becomes the largest;
                // among equal sizes the earliest stays.
                if (area(image) > area(largest))
                    largest = image;
            }
        }
        // Multi-image formats differ: some advance on read, the others need the jump.
        if (reader.currentImageNumber() == before && !reader.jumpToNextImage())
            break;
    }
    if (!first.isNull() && !isBlankImage(first))
        return first;
    if (largest.isNull() || isBlankImage(largest))
        return std::nullopt;
    return largest;
}

} // namespace vantrel

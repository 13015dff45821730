/*
 * Fetches logos and turns them into images, with a cache for each of the two stages. image()
 * answers from the decoded images if it can; otherwise payload() supplies the bytes, from its own
 * cache or from a download shared by concurrent callers, and decodeImage() draws, shrinks and
 * stores the result. Failures travel as an empty optional and are not cached, so a later request
 * tries again.
 */
#include "agent/views/popover/vendor_logo_cache.h"

#include "agent/views/popover/logo_rasterizer.h"
#include "agent/views/popover/logo_svg_normalizer.h"
#include "agent/views/view_environment.h"
#include "core/device_api_client.h"
#include "core/kit/build_settings.h"
#include "core/kit/delete_later.h"
#include "core/kit/reply_finished.h"

#include <QNetworkReply>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <cmath>

namespace vantrel {

namespace {

constexpr int kLogoTransferTimeoutMs = 60'000;

qint64 pixelCost(const QImage& image)
{
    return std::max<qint64>(1, qint64(image.width()) * image.height());
}

// No larger than the square it is drawn in; a huge source never sits in the cache at full size.
QImage fittedToSquare(QImage image, double pixelSide)
{
    // For size 38 at ratio 2 the side is 76 pixels: a 200 by 100 image shrinks to 76 by 38, while
    // one that already fits is left as it is.
    const int side = int(std::ceil(pixelSide));
    if (image.width() <= side && image.height() <= side)
        return image;
    const qreal ratio = image.devicePixelRatio();
    QImage scaled = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

} // namespace

VendorLogoCache::VendorLogoCache(QString webBase, Fetch fetch, Limits limits)
    : m_webBase(std::move(webBase))
    , m_fetch(std::move(fetch))
    , m_limits(limits)
    , m_images(limits.imageCachePixels)
    , m_payloads(limits.payloadCacheBytes)
{ }

VendorLogoCache::~VendorLogoCache() = default;

VendorLogoCache& VendorLogoCache::shared()
{
    // Allocated once and not deleted, so it does not depend on the order in which statics are
    // destroyed at exit.
    static auto* cache = new VendorLogoCache(QString::fromUtf8(build::kWebOrigin),
        [](QUrl url) { return fetch(std::move(url), Limits {}.maxDownloadBytes); });
    return *cache;
}

// Sizes from 37.5 up to but not including 38.5 share the key part "38", so the image decoded first
// serves the others while it stays cached.
QString VendorLogoCache::imageKey(const QString& url, double size, bool dark)
{
    // std::round rounds halves away from zero.
    return url + u'|' + QString::number(qint64(std::round(size))) + u'|'
        + (dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

bool VendorLogoCache::isDrawableSize(double size)
{
    return std::isfinite(size) && size > 0 && size <= kMaxLogoSize;
}

QCoro::Task<std::optional<QImage>> VendorLogoCache::image(QString url, double size, bool dark)
{
    if (!resolveLogoURL(url, m_webBase) || !isDrawableSize(size))
        co_return std::nullopt;
    const QString key = imageKey(url, size, dark);
    if (const QImage* cached = m_images.object(key))
        co_return *cached;
    std::optional<QByteArray> bytes = co_await payload(url);
    co_return co_await decodeImage(std::move(bytes), size, dark, key);
}

QCoro::Task<std::optional<QByteArray>> VendorLogoCache::payload(QString url)
{
    if (const QByteArray* cached = m_payloads.object(url))
        co_return *cached;
    QFuture<Payload> download = m_inFlight.value(url);
    if (!m_inFlight.contains(url)) {
        auto promise = std::make_shared<QPromise<Payload>>();
        download = promise->future();
        promise->start();
        // Entered before runDownload() starts, which may finish without waiting and remove the
        // entry; entering it afterwards would leave a finished download in the map.
        m_inFlight.insert(url, download);
        runDownload(promise, url);
    }
    co_return co_await download;
}

QCoro::Task<> VendorLogoCache::runDownload(std::shared_ptr<QPromise<Payload>> promise, QString url)
{
    Payload bytes;
    if (const auto resolved = resolveLogoURL(url, m_webBase)) {
        try {
            bytes = co_await m_fetch(*resolved);
        } catch (...) {
            bytes.reset(); // every waiter must still get an answer
        }
    }
    if (bytes && (bytes->isEmpty() || bytes->size() > m_limits.maxDownloadBytes))
        bytes.reset();
    // Removed before the promise finishes, so a waiter that asks again after a failure starts a
    // new download instead of joining this one.
    m_inFlight.remove(url);
    // QCache owns the new array and deletes it at once if it costs more than the whole limit; the
    // waiters therefore get their answer from the local bytes.
    if (bytes)
        m_payloads.insert(url, new QByteArray(*bytes), std::max<qint64>(1, bytes->size()));
    promise->addResult(bytes);
    promise->finish();
}

QCoro::Task<std::optional<QImage>> VendorLogoCache::decodeImage(
    std::optional<QByteArray> bytes, double size, bool dark, QString key)
{
    if (!bytes)
        co_return std::nullopt;
    // Read here, before the drawing below moves to a worker thread, which gets copies of what it
    // needs.
    const double ratio = ViewEnvironment::current().devicePixelRatio();
    std::optional<QImage> image;
    if (isSVGData(*bytes)) {
        // An SVG that uses a clip path is drawn in full, since taking the raster out of it would
        // lose the clipping.
        const auto embedded = usesClipPath(*bytes) ? std::nullopt : extractEmbeddedRaster(*bytes);
        if (embedded) {
            image = decodeRasterLogo(*embedded);
            if (!image)
                image = decodeRasterLogo(*bytes);
        } else {
            const QByteArray svg = normalizeLogoSVG(*bytes, dark);
            // Named, not a temporary of the await: g++ 12 destroys such a temporary's captures twice.
            QFuture<std::optional<QImage>> drawing
                = QtConcurrent::run([svg, size, ratio] { return renderLogoSVG(svg, size, ratio); });
            image = co_await drawing;
            if (!image)
                image = decodeRasterLogo(*bytes);
        }
    } else {
        image = decodeRasterLogo(*bytes);
    }
    if (!image)
        co_return std::nullopt;
    QImage fitted = fittedToSquare(std::move(*image), size * ratio);
    m_images.insert(key, new QImage(fitted), pixelCost(fitted));
    co_return fitted;
}

QCoro::Task<std::optional<QByteArray>> VendorLogoCache::fetch(QUrl url, qint64 maxBytes)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kLogoTransferTimeoutMs);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(DeviceAPIClient::urlSession().get(request));
    QNetworkReply* raw = reply.get();
    // A logo that announces or sends more than the limit is not read to its end.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, maxBytes](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the received count is checked as well.
        if (received > maxBytes || total > maxBytes)
            raw->abort();
    });
    // The transfer timeout starts over as data arrives, so this timer bounds the whole download;
    // with raw as its context it goes away with the reply.
    QTimer::singleShot(DeviceAPIClient::timeouts().resource, raw, [raw] { raw->abort(); });

    co_await replyFinished(raw);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply that carries no HTTP status counts as a failure too, even without a network error.
    if (reply->error() != QNetworkReply::NoError || !status.isValid())
        co_return std::nullopt;
    if (status.toInt() < 200 || status.toInt() > 299)
        co_return std::nullopt;
    const QByteArray body = reply->readAll();
    if (body.isEmpty() || body.size() > maxBytes)
        co_return std::nullopt;
    co_return body;
}

} // namespace vantrel

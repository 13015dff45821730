#pragma once

#include <QByteArray>
#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

template <typename T> class QPromise;

namespace vantrel {

// What one download may bring and what the cache keeps at most.
struct VendorLogoCacheLimits
{
    qint64 maxDownloadBytes = 2 * 1024 * 1024;
    qint64 payloadCacheBytes = 16 * 1024 * 1024;
    qint64 imageCachePixels = 8 * 1024 * 1024;
};

// Loads the AI services' logos: resolves each address against the web origin, downloads it at most once
// at a time, turns SVG logos into bitmaps for the light or dark appearance and rejects results that would
// draw an empty square. Downloads and decoded images are kept, within limits, for the life of the
// process; failures are not kept, so the next request tries again. Used on the GUI thread only.
class VendorLogoCache final
{
public:
    // GET of one logo address: the body of a 2xx reply that has one, else none. Never throws.
    using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl)>;

    using Limits = VendorLogoCacheLimits;

    VendorLogoCache(QString webBase, Fetch fetch, Limits limits = {});
    ~VendorLogoCache();
    VendorLogoCache(const VendorLogoCache&) = delete;
    VendorLogoCache& operator=(const VendorLogoCache&) = delete;

    // The process's cache, on the shared network session; created on first use and never released.
    static VendorLogoCache& shared();

    // Logo address, "|", the size rounded half away from zero, "|", "dark" or "light".
    static QString imageKey(const QString& url, double size, bool dark);
    // Sizes a logo can be drawn at: finite, positive and no larger than a logo is ever shown.
    static bool isDrawableSize(double size);
    static constexpr double kMaxLogoSize = 512;

    QCoro::Task<std::optional<QImage>> image(QString url, double size, bool dark);
    QCoro::Task<std::optional<QByteArray>> payload(QString url);
    QCoro::Task<std::optional<QImage>> decodeImage(
        std::optional<QByteArray> bytes, double size, bool dark, QString key);

    // The download on the process's shared network session: 60 s without progress or the session's
    // resource time-out ends it, and so does a body larger than `maxBytes`.
    static QCoro::Task<std::optional<QByteArray>> fetch(QUrl url, qint64 maxBytes);

private:
    using Payload = std::optional<QByteArray>;
    QCoro::Task<> runDownload(std::shared_ptr<QPromise<Payload>> promise, QString url);

    QString m_webBase;
    Fetch m_fetch;
    Limits m_limits;
    QCache<QString, QImage> m_images;
    QCache<QString, QByteArray> m_payloads;
    QHash<QString, QFuture<Payload>> m_inFlight;
};

} // namespace vantrel

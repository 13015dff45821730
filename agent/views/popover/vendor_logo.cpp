/*
 * Shows a logo image, or a monogram while there is none, and keeps the image in step with address,
 * size and appearance. The constructor, setLogo() and environment changes lead to
 * restartLoadIfNeeded(), which compares a key and starts load() when it differs and the size can
 * be drawn. load() waits for the cache, then stores the result, repaints and emits imageChanged().
 * Until then the previous image stays on screen.
 */
#include "agent/views/popover/vendor_logo.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/vendor_logo_cache.h"
#include "agent/views/view_environment.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace vantrel {

VendorLogo::VendorLogo(QString url, QString name, double size, QWidget* parent, VendorLogoCache* cache)
    : QWidget(parent)
    , m_url(std::move(url))
    , m_name(std::move(name))
    , m_size(size)
    , m_cache(cache ? cache : &VendorLogoCache::shared())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, [this] {
        restartLoadIfNeeded();
        update();
    });
    restartLoadIfNeeded();
}

void VendorLogo::setLogo(QString url, QString name, double size)
{
    m_url = std::move(url);
    m_name = std::move(name);
    m_size = size;
    updateGeometry();
    restartLoadIfNeeded();
    update();
}

void VendorLogo::setOnBrand(bool onBrand)
{
    if (m_onBrand == onBrand)
        return;
    m_onBrand = onBrand;
    update();
}

QString VendorLogo::loadKey(const QString& url, bool dark, double size)
{
    // A size of 38.9 becomes "38", so changes within one whole number do not load again. As text,
    // a NaN size equals itself, which keeps the key comparison working.
    const QString whole = std::isfinite(size) ? QString::number(std::trunc(size), 'f', 0) : QString::number(size);
    return url + (dark ? QStringLiteral("|d|") : QStringLiteral("|l|")) + whole;
}

QString VendorLogo::monogram(const QString& name)
{
    if (name.isEmpty())
        return {};
    // A grapheme may span several QChars, as a letter with a combining accent does, so the name is
    // cut at the boundary and not after one QChar.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.first(end > 0 ? end : name.size()).toUpper();
}

double VendorLogo::cornerRadius(double size)
{
    // At size 38 this is 11.02; at 16 the product 4.64 is raised to 6.
    return std::max(size * 0.29, 6.0);
}

QSize VendorLogo::sizeHint() const
{
    // A size that cannot be drawn (not finite, not positive or absurdly large) shows the monogram at the
    // request list's size instead of an empty or enormous frame.
    const double side = VendorLogoCache::isDrawableSize(m_size) ? m_size : kFallbackSize;
    return {int(std::ceil(side)), int(std::ceil(side))};
}

void VendorLogo::restartLoadIfNeeded()
{
    const bool dark = ViewEnvironment::current().isDark();
    const QString key = loadKey(m_url, dark, m_size);
    if (key == m_loadKey)
        return;
    m_loadKey = key;
    const CancelToken token = m_loadSlot.restart();
    if (!VendorLogoCache::isDrawableSize(m_size)) {
        m_loading = false;
        m_image.reset();
        emit imageChanged();
        return;
    }
    // Set before the call, as load() runs at once up to its first real wait and may even finish
    // when the cache has the image.
    m_loading = true;
    load(this, m_cache, m_url, m_size, dark, token);
}

// A static coroutine with its arguments by value: the widget may be deleted during the wait, and
// the QPointer then turns null. The cache is a plain pointer and must outlive the load.
QCoro::Task<> VendorLogo::load(
    QPointer<VendorLogo> view, VendorLogoCache* cache, QString url, double size, bool dark, CancelToken token)
{
    std::optional<QImage> image = co_await cache->image(url, size, dark);
    if (!view || token.isCancelled())
        co_return;
    // Stored also when there is none, so a failed reload returns to the monogram.
    view->m_image = std::move(image);
    view->m_loading = false;
    view->update();
    emit view->imageChanged();
}

void VendorLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(QPointF(0, 0), QSizeF(sizeHint()));
    if (frame.isEmpty())
        return;
    const QPainterPath shape = continuousRoundedRect(frame, cornerRadius(frame.width()));
    painter.setClipPath(shape);
    if (m_onBrand)
        painter.fillPath(shape, brandColor(BrandColor::OnBrand));
    if (m_image) {
        const QSizeF imageSize = m_image->deviceIndependentSize();
        const QSizeF fitted = imageSize.scaled(frame.size(), Qt::KeepAspectRatio);
        // A 100 by 50 image in a 38 square becomes 38 by 19 and is drawn from (0, 9.5).
        const QRectF target(frame.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted);
        painter.drawImage(target, *m_image);
        return;
    }
    if (!m_onBrand)
        painter.fillPath(shape, brandColor(BrandColor::Brand, 0.12));
    painter.setFont(systemFont(std::max(frame.width() * 0.4, 11.0), QFont::Bold));
    painter.setPen(brandColor(BrandColor::Brand));
    painter.drawText(frame, Qt::AlignCenter, monogram(m_name));
}

} // namespace vantrel

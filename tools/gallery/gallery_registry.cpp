/*
 * Keeps the view states in the order they were registered and builds a logo cache whose fetches
 * all come back empty.
 */
#include "tools/gallery/gallery_registry.h"

#include "agent/views/popover/vendor_logo_cache.h"

namespace vantrel::gallery {

namespace {

QCoro::Task<std::optional<QByteArray>> noLogo(QUrl)
{
    co_return std::nullopt;
}

} // namespace

VendorLogoCache* monogramLogos()
{
    // Built on first use and shared by all callers; the static owns it, so no caller may delete
    // it.
    static VendorLogoCache cache(QString(), noLogo);
    return &cache;
}

void GalleryRegistry::add(QString group, QString name, int width, std::function<GalleryView()> make)
{
    m_states.push_back({std::move(group), std::move(name), width, std::nullopt, std::move(make)});
}

void GalleryRegistry::add(QString group, QString name, QSize size, std::function<GalleryView()> make)
{
    m_states.push_back({std::move(group), std::move(name), size.width(), size.height(), std::move(make)});
}

void GalleryRegistry::keepOnly(const QString& text)
{
    // The text may span the slash, as in "logos/bit"; an empty text keeps everything.
    std::erase_if(
        m_states, [&](const GalleryState& state) { return !(state.group + u'/' + state.name).contains(text); });
}

} // namespace vantrel::gallery

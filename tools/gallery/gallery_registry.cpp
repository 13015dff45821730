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
    static VendorLogoCache cache(QString(), noLogo);
    return &cache;
}

void GalleryRegistry::add(QString group, QString name, int width, std::function<GalleryView()> make)
{
    m_states.push_back({std::move(group), std::move(name), width, std::move(make)});
}

} // namespace vantrel::gallery

#include "tools/gallery/gallery_registry.h"

namespace vantrel::gallery {

void GalleryRegistry::add(QString group, QString name, int width, std::function<GalleryView()> make)
{
    m_states.push_back({std::move(group), std::move(name), width, std::move(make)});
}

} // namespace vantrel::gallery

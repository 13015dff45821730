// The access-request form and list in each of their states.
#include "tools/gallery/gallery_registry.h"

namespace vantrel::gallery {

void registerRequestStates(GalleryRegistry&) { }

} // namespace vantrel::gallery

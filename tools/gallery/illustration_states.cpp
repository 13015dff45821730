// Every phase of each illustration, and points between phases.
#include "tools/gallery/gallery_registry.h"

namespace vantrel::gallery {

void registerIllustrationStates(GalleryRegistry&) { }

} // namespace vantrel::gallery

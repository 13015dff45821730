// The protection card in every state of its presentation, and the link-conflict and managed set-up notices.
#include "tools/gallery/gallery_registry.h"

namespace vantrel::gallery {

void registerProtectionStates(GalleryRegistry&) { }

} // namespace vantrel::gallery

// The tray glyph, the popover's content choices and the two menus.
#include "tools/gallery/gallery_registry.h"

namespace vantrel::gallery {

void registerPopoverStates(GalleryRegistry&) { }

} // namespace vantrel::gallery

// The pairing screen and the protection set-up card in each of their states.
#include "tools/gallery/gallery_registry.h"

namespace vantrel::gallery {

void registerPairingStates(GalleryRegistry&) { }

} // namespace vantrel::gallery

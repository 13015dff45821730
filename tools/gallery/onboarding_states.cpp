// The onboarding window and each page of the welcome carousel.
#include "tools/gallery/gallery_registry.h"

namespace vantrel::gallery {

void registerOnboardingStates(GalleryRegistry&) { }

} // namespace vantrel::gallery

#pragma once

#include "tools/gallery/gallery_registry.h"

#include <QDir>
#include <QImage>

namespace vantrel::gallery {

// Renders every registered state at 1x and 2x in light and dark into `<out>/<group>/<state>@<scale>x-<appearance>.png`,
// and one contact sheet per group into `<out>/<group>.png`. Answers the number of states that failed to
// become ready, and adds the number of faults the audit (gallery_audit.h) found in them to `faultCount`,
// each written to the standard error.
int renderGallery(const GalleryRegistry& registry, const QDir& out, int& faultCount);

} // namespace vantrel::gallery

#pragma once

class QWidget;

namespace vantrel {

// The lowest `view` can be at `width`, its flexible space given up: what its layout needs at that width, else
// the view's own height for the width, else its minimum height.
int lowestHeightForWidth(const QWidget& view, int width);

} // namespace vantrel

#pragma once

#include "agent/views/animation.h"

class QWidget;

namespace vantrel {

// Fades `widget` in from transparent along `curve`, restarting a fade that is under way; at once under
// instant animations. The widget's own graphics effect, if any, is replaced, so fade a container of a
// widget that draws a shadow.
void fadeIn(QWidget* widget, const AnimationCurve& curve);

} // namespace vantrel

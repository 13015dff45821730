#pragma once

#include "agent/views/animation.h"

#include <functional>

class QStackedLayout;
class QWidget;

namespace vantrel {

// Draws `widget` at `opacity`, through an opacity effect only while it is part transparent: the effect
// would render the widget off screen on every repaint. Replaces the widget's own graphics effect.
void setOpacity(QWidget* widget, double opacity);

// Fades `widget` in from transparent along `curve`, restarting a fade that is under way; at once under
// instant animations. The widget's own graphics effect, if any, is replaced, so fade a container of a
// widget that draws a shadow.
void fadeIn(QWidget* widget, const AnimationCurve& curve);

// Changes what `view` shows through `change`, the look before fading out over the look after fading in
// along `curve`. Off screen, and under instant animations, the change is all there is.
void crossFade(QWidget* view, const std::function<void()>& change, const AnimationCurve& curve);
// Shows `page` of `stack` in place of the page on screen, cross-fading the same way; nothing when `page` is
// on screen already.
void crossFade(QStackedLayout& stack, QWidget* page, const AnimationCurve& curve);

// Whether changes of size and place jump to their end: under instant animations, and when the user asked for
// less motion. Fades are no motion and run either way.
bool layoutChangesStandStill();

} // namespace vantrel

#pragma once

class QLayout;
class QWidget;

namespace vantrel {

// A widget holding `layout` that may be given less height than the layout asks for, down to none: what does
// not fit is cut at its edges instead of spilling over what lies around it. For the parts of a card that
// give way to the rest of it, such as a list that scrolls.
QWidget* clippingArea(QLayout* layout);

} // namespace vantrel

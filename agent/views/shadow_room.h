#pragma once

#include <QMargins>

class QBoxLayout;
class QWidget;

namespace vantrel {

// The room a drop shadow of blur `radius`, moved down by `drop`, takes around its shape before it fades out.
QMargins shadowRoom(double radius, double drop);

// Qt cuts what a widget draws, the shadow of its graphics effect included, at its parent's edges. A container
// whose children cast shadows is therefore added so that it reaches `room` past its slot in `layout` on every
// side, into the space around the slot (a card's or a window's padding), while the layout places and sizes
// the slot as if the room were not there. The container's own layout gets `room` as its margins, so its
// children sit exactly in the slot. The container lies under its siblings: they take the clicks that land in
// the room, and draw over the shadow where they overlap it.
void addWithShadowRoom(QBoxLayout& layout, QWidget* container, QMargins room, int stretch = 0);

} // namespace vantrel

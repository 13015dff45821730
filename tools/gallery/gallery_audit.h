#pragma once

#include <QStringList>

class QWidget;

namespace vantrel::gallery {

// What a user would miss in a view as it is laid out now, one line per fault:
// - text that does not fit: a widget given less height than its width needs (`heightForWidth`), or less
//   room than its minimum size, and a button narrower than its title;
// - a widget clipped by its parent: its rectangle, or the shadow its graphics effect draws around it,
//   reaching past the parent's rectangle;
// - content scrolled away without a cue: a scroll area with more content than it shows and no visible
//   scroll bar of that direction among its widgets.
// Text that elides by design passes: a text field's typed text and placeholder, and text widgets that
// clamp themselves to a number of lines and answer the height of those lines. Without `clipping`, the
// second kind is left out.
QStringList auditView(const QWidget& root, bool clipping = true);

} // namespace vantrel::gallery

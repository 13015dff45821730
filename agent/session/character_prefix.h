#pragma once

#include <QString>

namespace vantrel {

// The first `count` user-perceived characters (grapheme clusters) of `text`, so that a cut never splits
// an accented letter, an emoji or a surrogate pair.
QString firstCharacters(const QString& text, qsizetype count);

} // namespace vantrel

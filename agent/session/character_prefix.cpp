/*
 * Cuts a text by walking its grapheme boundaries from the start until the requested count is
 * reached.
 */
#include "agent/session/character_prefix.h"

#include <QTextBoundaryFinder>

namespace vantrel {

QString firstCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    // The text has fewer characters than asked for, so it comes back whole.
    return text;
}

} // namespace vantrel

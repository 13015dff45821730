#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantrel {

// A run of text, part of a link or not.
struct StyledRun
{
    QString text;
    std::optional<QUrl> link;

    bool operator==(const StyledRun&) const = default;
};

// Text with links, as the views draw it: runs in reading order, paragraphs separated by a blank line.
struct StyledText
{
    QList<StyledRun> runs;

    QString plainText() const;
    // Escaped rich text with each link as an anchor, for a label that opens links.
    QString toHtml() const;

    bool operator==(const StyledText&) const = default;
};

// Parses CommonMark (raw HTML is shown as text, no typographic replacements). Links become linked runs;
// other inline styles keep their text only. None when the parser fails.
std::optional<StyledText> parseMarkdown(const QString& markdown);

} // namespace vantrel

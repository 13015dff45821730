/*
 * Turns Markdown into runs of text with optional links by letting md4c push its events into a
 * Builder, and renders those runs as plain text or HTML. parseMarkdown() passes the Builder as
 * userdata, so the callbacks share it and need no globals. The span callbacks keep the link now
 * open, and the text callback appends under it. md4c reports events in reading order, which is
 * therefore the order of the runs.
 */
#include "agent/session/styled_text.h"

#include <md4c.h>

namespace vantrel {

namespace {

struct Builder
{
    StyledText result;
    // A stack: enterSpan() pushes and leaveSpan() pops, and append() reads the top, so text after
    // a link is plain again.
    QList<QUrl> links;
    int paragraphs = 0;

    void append(const QString& text)
    {
        const std::optional<QUrl> link = links.isEmpty() ? std::nullopt : std::optional<QUrl>(links.last());
        // Text with the same link joins the last run. "a *b* c" arrives as three pieces but makes
        // one run, because emphasis leaves the link unchanged.
        if (!result.runs.isEmpty() && result.runs.last().link == link)
            result.runs.last().text += text;
        else
            result.runs.append(StyledRun {text, link});
    }
};

// The entities a short text may hold: numeric ones and the five of XML; any other stays as written.
QString decodeEntity(const QString& entity)
{
    static const std::pair<QLatin1StringView, QLatin1StringView> kNamed[] = {
        {QLatin1StringView("&amp;"), QLatin1StringView("&")},
        {QLatin1StringView("&lt;"), QLatin1StringView("<")},
        {QLatin1StringView("&gt;"), QLatin1StringView(">")},
        {QLatin1StringView("&quot;"), QLatin1StringView("\"")},
        {QLatin1StringView("&apos;"), QLatin1StringView("'")},
    };
    for (const auto& [name, text] : kNamed) {
        if (entity == name)
            return text;
    }
    if (entity.startsWith(QLatin1String("&#"))) {
        const bool hex = entity.size() > 2 && (entity.at(2) == QLatin1Char('x') || entity.at(2) == QLatin1Char('X'));
        bool ok = false;
        // Cuts off the prefix and the semicolon: "&#65;" gives mid(2, 2) = "65" and "&#x41;" gives
        // mid(3, 2) = "41", both "A". No digits or an overflow leaves `ok` false.
        const uint codePoint = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogates and values above the Unicode range are not characters, so they become
        // U+FFFD below.
        if (ok && codePoint > 0 && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF)) {
            const char32_t character = codePoint;
            return QString::fromUcs4(&character, 1);
        }
        return QString(QChar::ReplacementCharacter);
    }
    return entity;
}

QString attributeText(const MD_ATTRIBUTE& attribute)
{
    QString out;
    // md4c ends the offsets with one equal to `size`, so reading entry i + 1 stays in range. For
    // "a?b&amp;c" they are 0, 3, 8, 9, which gives three parts.
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET begin = attribute.substr_offsets[i];
        const QString part = QString::fromUtf8(attribute.text + begin, attribute.substr_offsets[i + 1] - begin);
        if (attribute.substr_types[i] == MD_TEXT_ENTITY)
            out += decodeEntity(part);
        else if (attribute.substr_types[i] == MD_TEXT_NULLCHAR)
            out += QChar::ReplacementCharacter;
        else
            out += part;
    }
    return out;
}

int enterBlock(MD_BLOCKTYPE type, void*, void* userdata)
{
    auto* builder = static_cast<Builder*>(userdata);
    // The separator goes before a paragraph that follows another, so the text neither starts nor
    // ends with a blank line.
    if (type == MD_BLOCK_P && builder->paragraphs++ > 0)
        builder->append(QStringLiteral("\n\n"));
    // A non-zero return from a callback would make md_parse() stop and parseMarkdown() return
    // none.
    return 0;
}

int leaveBlock(MD_BLOCKTYPE, void*, void*)
{
    return 0;
}

int enterSpan(MD_SPANTYPE type, void* detail, void* userdata)
{
    if (type == MD_SPAN_A) {
        const auto* link = static_cast<const MD_SPAN_A_DETAIL*>(detail);
        static_cast<Builder*>(userdata)->links.append(QUrl(attributeText(link->href)));
    }
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* userdata)
{
    if (type == MD_SPAN_A)
        static_cast<Builder*>(userdata)->links.removeLast();
    return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR* characters, MD_SIZE size, void* userdata)
{
    auto* builder = static_cast<Builder*>(userdata);
    const QString part = QString::fromUtf8(characters, size);
    switch (type) {
    case MD_TEXT_ENTITY:
        builder->append(decodeEntity(part));
        break;
    case MD_TEXT_NULLCHAR:
        builder->append(QString(QChar::ReplacementCharacter));
        break;
    case MD_TEXT_BR:
        builder->append(QStringLiteral("\n"));
        break;
    case MD_TEXT_SOFTBR:
        builder->append(QStringLiteral(" "));
        break;
    default:
        builder->append(part);
        break;
    }
    return 0;
}

} // namespace

QString StyledText::plainText() const
{
    QString out;
    for (const StyledRun& run : runs)
        out += run.text;
    return out;
}

QString StyledText::toHtml() const
{
    QString out;
    for (const StyledRun& run : runs) {
        // Escaping comes first; the other way round the <br> tags would be escaped too.
        const QString text = run.text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        if (run.link)
            out += QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(run.link->toString(QUrl::FullyEncoded).toHtmlEscaped(), text);
        else
            out += text;
    }
    return out;
}

std::optional<StyledText> parseMarkdown(const QString& markdown)
{
    // Zeroing sets the ABI version md4c expects and leaves the optional callbacks null.
    MD_PARSER parser {};
    parser.flags = MD_FLAG_NOHTML;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = text;

    Builder builder;
    // Must outlive md_parse(), which reads the bytes in place and runs the callbacks before it
    // returns.
    const QByteArray utf8 = markdown.toUtf8();
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &builder) != 0)
        return std::nullopt;
    return builder.result;
}

} // namespace vantrel

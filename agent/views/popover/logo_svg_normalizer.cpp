/*
 * Scans and rewrites SVG text with plain searches, so that fills given in style rules also stand
 * as attributes on the elements. normalizeLogoSVG leads the way: it decodes the bytes, collects
 * rules from the text outside media blocks, lays those of the chosen colour scheme over them, and
 * then edits the text once per rule. The other functions recognise SVG data, pull an embedded
 * bitmap out of it, resolve a logo address and look for references that leave the document. All of
 * them work on their arguments alone and keep no state.
 */
#include "agent/views/popover/logo_svg_normalizer.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <array>

namespace vantrel {

namespace {

constexpr qsizetype kSniffBytes = 512;
// How far back from a "fill:" parseFillRules looks for the selector it belongs to.
constexpr int kContextCharacters = 120;
constexpr std::array kFillableTags {u"path", u"rect", u"circle", u"ellipse", u"polygon", u"g"};

// Malformed input gives none instead of text with replacement characters, so callers can tell it
// from real content.
std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The last `count` user-perceived characters of `text`.
QString lastCharacters(const QString& text, int count)
{
    // Walks back by grapheme, so a letter with its combining marks or a joined emoji counts as one
    // and is never cut apart. Text with no more than `count` of them comes back whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    for (int i = 0; i < count; ++i) {
        if (finder.toPreviousBoundary() <= 0)
            return text;
    }
    return text.mid(finder.position());
}

bool isSelectorCharacter(const QString& cluster)
{
    // A character beyond the basic plane is stored as two units, which must be joined before its
    // class can be tested. Only the first code point of the cluster decides; combining marks go
    // along with it. The cluster must not be empty.
    const char32_t first = cluster.at(0).isHighSurrogate() && cluster.size() > 1
        ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
        : cluster.at(0).unicode();
    return QChar::isLetterOrNumber(first) || first == U'-' || first == U'_';
}

// Base64 with characters outside the alphabet dropped; none when what is left is not well formed.
std::optional<QByteArray> decodeLenientBase64(const QString& payload)
{
    QByteArray filtered;
    filtered.reserve(payload.size());
    for (QChar c : payload) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/'
            || u == '=')
            filtered.append(char(u));
    }
    // Four characters stand for three bytes, so the filtered length must be a multiple of four:
    // "QUJD" decodes, "QUJ" is refused. Padding characters are kept by the filter and count here.
    if (filtered.size() % 4 != 0)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(filtered, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

bool isSVGData(const QByteArray& data)
{
    // The minimum keeps first() within data shorter than the sniffing length.
    const auto text = decodeUtf8(QByteArrayView(data).first(std::min(data.size(), kSniffBytes)));
    return text && text->contains(u"<svg");
}

// Looks for both spellings, the element's and the style property's, since either one makes
// renderLogoSVG choose librsvg. Bytes that are not UTF-8 count as using none.
bool usesClipPath(const QByteArray& data)
{
    const auto text = decodeUtf8(data);
    return text
        && (text->contains(u"clipPath", Qt::CaseInsensitive) || text->contains(u"clip-path", Qt::CaseInsensitive));
}

// Tries each base64 image address in the text and keeps the one that decodes to the most bytes.
// Size here means bytes, not pixels; nothing is decoded as an image.
std::optional<QByteArray> extractEmbeddedRaster(const QByteArray& data)
{
    const auto decoded = decodeUtf8(data);
    if (!decoded)
        return std::nullopt;
    const QString& text = *decoded;
    std::optional<QByteArray> best;
    qsizetype rest = 0;
    while (true) {
        const qsizetype match = text.indexOf(u"data:image/", rest, Qt::CaseInsensitive);
        if (match < 0)
            return best;
        // 11 is the length of "data:image/", so the tail starts at the subtype.
        const qsizetype tail = match + 11;
        const qsizetype comma = text.indexOf(u',', tail);
        if (comma < 0) {
            rest = tail;
            continue;
        }
        // The part up to the comma is the address's header, such as "png;base64". An address
        // without base64 is passed over, and the search goes on behind its comma.
        if (!QStringView(text).sliced(tail, comma - tail).toString().toLower().contains(u"base64")) {
            rest = comma + 1;
            continue;
        }
        qsizetype end = comma + 1;
        while (end < text.size() && text.at(end) != u'"' && text.at(end) != u'\'' && !text.at(end).isSpace())
            ++end;
        QString payload = text.sliced(comma + 1, end - comma - 1);
        // The escaped line feed must go as a whole before decoding: the lenient decoder would drop
        // its punctuation but keep the 1 and the 0 as data.
        payload.remove(QStringLiteral("&#10;")).remove(u'\n').remove(u'\r');
        if (auto bytes = decodeLenientBase64(payload)) {
            // The first candidate only has to be non-empty, later ones must be strictly larger, so
            // among equals the earliest stays.
            if (best ? bytes->size() > best->size() : !bytes->isEmpty())
                best = std::move(bytes);
        }
        rest = end;
    }
}

// `openIndex` should be the position of an opening brace. In "{a{b}c}" from 0 the depth reaches 2
// at the inner brace, falls to 1 at index 4, and index 6 is returned. None means the block is
// never closed. Braces inside comments or strings count like any other.
std::optional<qsizetype> matchingBraceIndex(const QString& text, qsizetype openIndex)
{
    int depth = 0;
    for (qsizetype i = openIndex; i < text.size(); ++i) {
        if (text.at(i) == u'{') {
            ++depth;
        } else if (text.at(i) == u'}') {
            if (depth == 1)
                return i;
            --depth;
        }
    }
    return std::nullopt;
}

QString stripMediaBlocks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (QStringView(text).sliced(i).startsWith(u"@media")) {
            const qsizetype open = text.indexOf(u'{', i);
            if (open >= 0) {
                // Jumps behind the whole block, nested rules included: "a{}@media x{b{}}c{}"
                // becomes "a{}c{}". An @media with no opening or no matching closing brace is
                // copied like ordinary text.
                if (const auto close = matchingBraceIndex(text, open)) {
                    i = *close + 1;
                    continue;
                }
            }
        }
        out.append(text.at(i));
        ++i;
    }
    return out;
}

std::optional<QString> colorSchemeBlock(const QString& text, const QString& scheme)
{
    // The search is for exactly this text, with its case and its single space, and only the first
    // occurrence is used. What comes back is the inside of the block without its outer braces,
    // ready for parseFillRules.
    const QString needle = QStringLiteral("prefers-color-scheme: ") + scheme;
    const qsizetype match = text.indexOf(needle);
    if (match < 0)
        return std::nullopt;
    const qsizetype open = text.indexOf(u'{', match + needle.size());
    if (open < 0)
        return std::nullopt;
    const auto close = matchingBraceIndex(text, open);
    if (!close)
        return std::nullopt;
    return text.sliced(open + 1, *close - open - 1);
}

std::optional<QString> selectorClassName(const QString& context)
{
    // The last dot is the one nearest the fill, so ".a, .b{" gives "b". The name then runs to the
    // first character that cannot belong to it: ".st0{" gives "st0". A dot with no such character
    // behind it gives none.
    const qsizetype dot = context.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString after = context.sliced(dot + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, after);
    qsizetype start = 0;
    while (start < after.size()) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || !isSelectorCharacter(after.sliced(start, next - start)))
            break;
        start = next;
    }
    if (start == 0)
        return std::nullopt;
    return after.first(start);
}

std::optional<QString> selectorTagName(const QString& context)
{
    const qsizetype brace = context.lastIndexOf(u'{');
    if (brace < 0)
        return std::nullopt;
    // What counts is the last word before the nearest opening brace. Closing braces and semicolons
    // end a word too, so the remains of the previous rule fall away: "red}path{" gives "path".
    const QString before = context.first(brace).trimmed();
    QString last;
    QString word;
    for (QChar c : before) {
        if (c.isSpace() || c == u'}' || c == u';') {
            if (!word.isEmpty())
                last = std::exchange(word, {});
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        last = word;
    // Lower case makes the comparison with the tag list independent of case, and the result is
    // returned in that form.
    last = last.toLower();
    for (const char16_t* tag : kFillableTags) {
        if (last == QStringView(tag))
            return last;
    }
    return std::nullopt;
}

// Takes each "fill:" and decides from the text before it whose fill it is. In
// ".a{fill:red}path{fill:blue}" the first context is ".a{", so class a gets red; the second is
// "red}path{", so the tag path gets blue. When a name occurs again, its later fill replaces the
// earlier one.
LogoFillRules parseFillRules(const QString& text)
{
    LogoFillRules rules;
    qsizetype rest = 0;
    while (true) {
        const qsizetype match = text.indexOf(u"fill:", rest);
        if (match < 0)
            return rules;
        const qsizetype valueStart = match + 5;
        qsizetype valueEnd = valueStart;
        while (valueEnd < text.size() && text.at(valueEnd) != u';' && text.at(valueEnd) != u'}')
            ++valueEnd;
        const QString value = text.sliced(valueStart, valueEnd - valueStart).trimmed();
        const qsizetype oldRest = rest;
        // Moved on before the empty value is skipped, otherwise the loop would find the same match
        // forever. The old position is kept because the context starts there, at the previous
        // value.
        rest = valueStart;
        if (value.isEmpty())
            continue;
        const QString context = lastCharacters(text.sliced(oldRest, match - oldRest), kContextCharacters);
        // The order matters: ":root" comes first, then a class, then a tag, so "path.a{" is filed
        // under class a and not under path.
        if (context.contains(u":root"))
            rules.rootFill = value;
        else if (const auto className = selectorClassName(context))
            rules.classFills.insert(*className, value);
        else if (const auto tag = selectorTagName(context))
            rules.tagFills.insert(*tag, value);
    }
}

LogoFillRules parseLogoStyles(const QString& text, bool dark)
{
    // Media blocks are removed first, so that the rules of the other colour scheme cannot leak
    // into the base set.
    LogoFillRules rules = parseFillRules(stripMediaBlocks(text));
    const auto block = colorSchemeBlock(text, dark ? QStringLiteral("dark") : QStringLiteral("light"));
    if (!block)
        return rules;
    // The scheme's rules win name by name and the others stay. With path black and circle red
    // outside, and path white in the dark block, dark gives path white and circle red.
    const LogoFillRules overlay = parseFillRules(*block);
    if (overlay.rootFill)
        rules.rootFill = overlay.rootFill;
    for (auto it = overlay.classFills.cbegin(); it != overlay.classFills.cend(); ++it)
        rules.classFills.insert(it.key(), it.value());
    for (auto it = overlay.tagFills.cbegin(); it != overlay.tagFills.cend(); ++it)
        rules.tagFills.insert(it.key(), it.value());
    return rules;
}

// Changes only an existing fill of none in the first svg tag, keeping its quote style. A root tag
// with another fill, or without one, stays as it is.
QString applyRootFill(const QString& text, const QString& fill)
{
    const qsizetype start = text.indexOf(u"<svg", 0, Qt::CaseInsensitive);
    if (start < 0)
        return text;
    const qsizetype end = text.indexOf(u'>', start);
    if (end < 0)
        return text;
    QString tag = text.sliced(start, end - start + 1);
    if (tag.contains(u"fill=\"none\"", Qt::CaseInsensitive))
        tag.replace(QStringLiteral("fill=\"none\""), QStringLiteral("fill=\"") + fill + u'"', Qt::CaseInsensitive);
    else if (tag.contains(u"fill='none'", Qt::CaseInsensitive))
        tag.replace(QStringLiteral("fill='none'"), QStringLiteral("fill='") + fill + u'\'', Qt::CaseInsensitive);
    QString out = text;
    out.replace(start, end - start + 1, tag);
    return out;
}

// Copies the text across piece by piece and puts the fill right behind the tag name, which also
// suits self-closing tags: <path d="M0"/> with red becomes <path fill="red" d="M0"/>.
QString applyTagFill(const QString& text, const QString& tagName, const QString& fill)
{
    const QString needle = u'<' + tagName;
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (true) {
        const qsizetype match = text.indexOf(needle, pos, Qt::CaseInsensitive);
        if (match < 0) {
            out.append(QStringView(text).sliced(pos));
            return out;
        }
        out.append(QStringView(text).sliced(pos, match - pos));
        const qsizetype end = text.indexOf(u'>', match);
        // A tag that is never closed is copied as it is, together with all that follows.
        if (end < 0) {
            out.append(QStringView(text).sliced(match));
            return out;
        }
        const QStringView tag = QStringView(text).sliced(match, end - match + 1);
        // A tag that already carries a fill keeps it. This is also what stops a later pass from
        // overriding an earlier one.
        if (tag.contains(u"fill=", Qt::CaseInsensitive)) {
            out.append(tag);
        } else {
            out.append(needle + QStringLiteral(" fill=\"") + fill + u'"');
            out.append(tag.sliced(needle.size()));
        }
        // The search goes on in the source text behind this tag, so inserted text is never scanned
        // again.
        pos = end + 1;
    }
}

// The attribute must hold exactly this one class name; class="a" with red becomes class="a"
// fill="red". The two quote styles are handled separately, each with matching quotes around the
// fill.
QString applyClassFill(const QString& text, const QString& className, const QString& fill)
{
    QString out = text;
    const QString doubleQuoted = QStringLiteral("class=\"") + className + u'"';
    // Guards against inserting twice: running the same rule again finds its own fill and changes
    // nothing.
    if (!out.contains(doubleQuoted + QStringLiteral(" fill=")))
        out.replace(doubleQuoted, doubleQuoted + QStringLiteral(" fill=\"") + fill + u'"');
    const QString singleQuoted = QStringLiteral("class='") + className + u'\'';
    if (!out.contains(singleQuoted + QStringLiteral(" fill=")))
        out.replace(singleQuoted, singleQuoted + QStringLiteral(" fill='") + fill + u'\'');
    return out;
}

QByteArray normalizeLogoSVG(const QByteArray& data, bool dark)
{
    const auto decoded = decodeUtf8(data);
    if (!decoded)
        return data;
    QString text = *decoded;
    const LogoFillRules rules = parseLogoStyles(text, dark);
    if (rules.rootFill) {
        text = applyRootFill(text, *rules.rootFill);
        text = applyTagFill(text, QStringLiteral("path"), *rules.rootFill);
    }
    // Classes come before tags because applyTagFill passes over tags that have a fill. An element
    // matched by both thus keeps its class fill, as it would in CSS.
    for (auto it = rules.classFills.cbegin(); it != rules.classFills.cend(); ++it)
        text = applyClassFill(text, it.key(), it.value());
    for (auto it = rules.tagFills.cbegin(); it != rules.tagFills.cend(); ++it)
        text = applyTagFill(text, it.key(), it.value());
    return text.toUtf8();
}

std::optional<QUrl> resolveLogoURL(const QString& raw, const QString& base)
{
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Strict mode makes a malformed address invalid instead of repairing it. Other schemes fail
    // the test below, and as they do not start with a slash they end as none.
    const QUrl absolute(trimmed, QUrl::StrictMode);
    const QString scheme = absolute.scheme().toLower();
    if (absolute.isValid() && (scheme == u"https" || scheme == u"http"))
        return absolute;
    if (!trimmed.startsWith(u'/'))
        return std::nullopt;
    // The path is simply appended, so `base` should come without a trailing slash.
    const QUrl relative(base + trimmed, QUrl::StrictMode);
    if (!relative.isValid())
        return std::nullopt;
    return relative;
}

namespace {

// Whether the reference that starts `value` (an attribute value or the inside of url(…)) stays inside
// the document: empty, a fragment or a data address.
bool isInternalReference(QStringView value)
{
    // The view may run to the end of the document; only its beginning is looked at. One opening
    // quote is dropped, so "#a" in quotes is seen as a fragment. A quote or closing bracket found
    // after that means the value was empty.
    value = value.trimmed();
    if (value.startsWith(u'"') || value.startsWith(u'\''))
        value = value.sliced(1).trimmed();
    return value.isEmpty() || value.startsWith(u'"') || value.startsWith(u'\'') || value.startsWith(u')')
        || value.startsWith(u'#') || value.startsWith(u"data:", Qt::CaseInsensitive);
}

} // namespace

bool referencesExternalResource(const QString& text)
{
    // These are refused without looking at their target. An entity could also hide an address
    // behind a name that the two scans below would not recognise.
    if (text.contains(u"<!ENTITY", Qt::CaseInsensitive) || text.contains(u"@import", Qt::CaseInsensitive)
        || text.contains(u"xml-stylesheet", Qt::CaseInsensitive))
        return true;
    // The search also finds the end of "xlink:href". A hit counts only when an equals sign
    // follows, with or without spaces, so the bare word in running text is ignored.
    for (qsizetype at = text.indexOf(u"href", 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(u"href", at + 4, Qt::CaseInsensitive)) {
        qsizetype i = at + 4;
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        if (i < text.size() && text.at(i) == u'=' && !isInternalReference(QStringView(text).sliced(i + 1)))
            return true;
    }
    // Covers references in style text and in attributes such as fill or mask. A gradient named by
    // url(#a) stays inside the document and passes.
    for (qsizetype at = text.indexOf(u"url(", 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(u"url(", at + 4, Qt::CaseInsensitive)) {
        if (!isInternalReference(QStringView(text).sliced(at + 4)))
            return true;
    }
    return false;
}

} // namespace vantrel

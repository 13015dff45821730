#include "core/host_names.h"

namespace vantrel {

namespace {

bool isAsciiSpace(char16_t unit)
{
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

} // namespace

bool isLowerAsciiName(QStringView name)
{
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80 || (unit >= u'A' && unit <= u'Z'))
            return false;
    }
    return true;
}

QString normalizedHostName(const QString& text)
{
    // Catalog and policy names are nearly always plain lower-case ASCII already; Qt's Unicode case
    // mapping costs a table lookup per character, so it is left to the names that need it.
    if (!text.isEmpty() && !isAsciiSpace(text.front().unicode()) && !isAsciiSpace(text.back().unicode())
        && isLowerAsciiName(text))
        return text;
    return text.trimmed().toLower(); // shares the text, without a copy, when it is already normalised
}

} // namespace vantrel

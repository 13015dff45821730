#include "core/host_names.h"

#include <QStringList>
#include <QUrl>

#include <cstring>

namespace vantrel {

namespace {

bool isAsciiSpace(char16_t unit)
{
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

} // namespace

bool isLowerAsciiName(QStringView name)
{
    // Four units at a time: no unit at 0x80 or above, then no unit from 'A' to 'Z' (each lane's top bit
    // tells, as the sums below cannot carry from one lane into the next).
    constexpr quint64 kLanes = 0x0001000100010001ULL;
    const char16_t* units = name.utf16();
    const qsizetype size = name.size();
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        quint64 x;
        std::memcpy(&x, units + i, sizeof x);
        if (x & (kLanes * 0xFF80))
            return false;
        if ((x + kLanes * (0x80 - u'A')) & ~(x + kLanes * (0x80 - u'Z' - 1)) & (kLanes * 0x80))
            return false;
    }
    for (; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit >= 0x80 || (unit >= u'A' && unit <= u'Z'))
            return false;
    }
    return true;
}

bool isNormalizedHostName(QStringView text)
{
    return !text.isEmpty() && !isAsciiSpace(text.front().unicode()) && !isAsciiSpace(text.back().unicode())
        && text.back() != u'.' && isLowerAsciiName(text);
}

QString normalizedHostName(const QString& text)
{
    // Catalog and policy names are nearly always plain lower-case ASCII already; Qt's Unicode case
    // mapping costs a table lookup per character, so it is left to the names that need it.
    if (isNormalizedHostName(text))
        return text;
    return asciiHostName(text.trimmed().toLower()); // trimmed() shares the text when there is nothing to trim
}

QString asciiHostName(QString lowered)
{
    if (!isLowerAsciiName(lowered)) {
        // Label by label, so that a label without an ASCII form ("*", an over-long one) leaves the others
        // converted; the conversion also turns the other Unicode full stops into dots.
        QStringList labels = lowered.split(u'.');
        for (QString& label : labels) {
            if (isLowerAsciiName(label))
                continue;
            const QByteArray ace = QUrl::toAce(label);
            if (!ace.isEmpty())
                label = QString::fromLatin1(ace);
        }
        lowered = labels.join(u'.');
    }
    // The root, a bare "*." and a name ending in an empty label keep their dot, so that normalising a name
    // twice changes nothing and none of them turns into another pattern.
    if (lowered.endsWith(u'.')) {
        const QStringView name = QStringView(lowered).chopped(1);
        if (!name.isEmpty() && !name.endsWith(u'.') && name != u"*")
            lowered.chop(1);
    }
    return lowered;
}

} // namespace vantrel

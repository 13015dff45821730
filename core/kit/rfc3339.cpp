/*
 * Writes and reads date-times in one fixed layout. Parsing walks a Cursor once from left to right
 * and gives up at the first mismatch, checks the calendar and clock ranges only after the whole
 * text has the right shape, and last shifts the result to UTC.
 */
#include "core/kit/rfc3339.h"


namespace vantrel::rfc3339 {

QString format(const QDateTime& dateTime)
{
    // Converted before it is split, since the shift can change the day: 01:00 on 31 January at
    // +02:00 is written as 23:00 on the 30th. Milliseconds are cut off, not rounded.
    const QDateTime utc = dateTime.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

namespace {

// Reads a view it does not own, so the text must outlive it.
class Cursor final
{
public:
    explicit Cursor(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    bool peek(QChar c) const { return !atEnd() && m_text[m_pos] == c; }

    // Moves on only when `c` matches, so parse can try one character after another at the same
    // place.
    bool expect(QChar c)
    {
        if (!peek(c))
            return false;
        ++m_pos;
        return true;
    }

    // Needs exactly `count` digits: "7:" fails for two. A failure may leave the position moved, so
    // the caller must give up then.
    std::optional<int> digits(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (atEnd() || !isAsciiDigit(m_text[m_pos]))
                return std::nullopt;
            value = value * 10 + (m_text[m_pos].unicode() - '0');
            ++m_pos;
        }
        return value;
    }

    // Fractional digits after the dot; at least one. Returns milliseconds (extra digits truncated).
    std::optional<int> fraction()
    {
        int ms = 0;
        int count = 0;
        while (!atEnd() && isAsciiDigit(m_text[m_pos])) {
            // Digits past the third are counted and skipped but do not change the value: "1239"
            // gives 123.
            if (count < 3)
                ms = ms * 10 + (m_text[m_pos].unicode() - '0');
            ++count;
            ++m_pos;
        }
        if (count == 0)
            return std::nullopt;
        // Scales short fractions up to milliseconds: "5" becomes 50, then 500.
        for (int i = count; i < 3; ++i)
            ms *= 10;
        return ms;
    }

private:
    static bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<QDateTime> parse(QStringView text, Fraction fraction)
{
    Cursor c(text);
    const auto year = c.digits(4);
    if (!year || !c.expect(u'-'))
        return std::nullopt;
    const auto month = c.digits(2);
    if (!month || !c.expect(u'-'))
        return std::nullopt;
    const auto day = c.digits(2);
    if (!day || !c.expect(u'T'))
        return std::nullopt;
    const auto hour = c.digits(2);
    if (!hour || !c.expect(u':'))
        return std::nullopt;
    const auto minute = c.digits(2);
    if (!minute || !c.expect(u':'))
        return std::nullopt;
    const auto second = c.digits(2);
    if (!second)
        return std::nullopt;

    int ms = 0;
    if (c.expect(u'.')) {
        if (fraction == Fraction::rejected)
            return std::nullopt;
        const auto f = c.fraction();
        if (!f)
            return std::nullopt;
        ms = *f;
    }

    int offsetSeconds = 0;
    if (!c.expect(u'Z')) {
        int sign = 0;
        if (c.expect(u'+'))
            sign = 1;
        else if (c.expect(u'-'))
            sign = -1;
        else
            return std::nullopt;
        const auto oh = c.digits(2);
        if (!oh || !c.expect(u':'))
            return std::nullopt;
        const auto om = c.digits(2);
        // QTime never sees the offset, so its ranges are checked here.
        if (!om || *oh > 23 || *om > 59)
            return std::nullopt;
        offsetSeconds = sign * (*oh * 3600 + *om * 60);
    }
    if (!c.atEnd())
        return std::nullopt;

    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second, ms);
    // Refuses what the digit counts let through, such as 30 February, hour 24 or second 60.
    if (*year == 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    // Local time is UTC plus the offset, hence the minus: 10:00+02:00 has offset 7200 and gives
    // 08:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace vantrel::rfc3339

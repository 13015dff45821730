/*
 * Turns the gap between two dates into a short translated text. localizedString() works out the
 * direction and a positive gap, and unitText() picks the unit, dividing seconds up to weeks and
 * using calendar months beyond.
 */
#include "agent/views/popover/relative_time_formatter.h"

#include <QCoreApplication>

namespace vantrel {

namespace {

// Whole calendar months from `from` to the later `to`.
int wholeMonths(const QDateTime& from, const QDateTime& to)
{
    // The month numbers alone count one too many while the last month is incomplete: 20 January to
    // 10 March gives 2, but 20 March lies after 10 March, so 1 is left.
    int months = (to.date().year() - from.date().year()) * 12 + to.date().month() - from.date().month();
    if (months > 0 && from.addMonths(months) > to)
        --months;
    return months;
}

QString unitText(qint64 seconds, const QDateTime& earlier, const QDateTime& later)
{
    constexpr qint64 kMinute = 60;
    constexpr qint64 kHour = 60 * kMinute;
    constexpr qint64 kDay = 24 * kHour;
    if (seconds < kMinute)
        return QCoreApplication::translate("RelativeTime", "%1 sec.").arg(seconds);
    if (seconds < kHour)
        return QCoreApplication::translate("RelativeTime", "%1 min.").arg(seconds / kMinute);
    if (seconds < kDay)
        return QCoreApplication::translate("RelativeTime", "%1 hr.").arg(seconds / kHour);
    const qint64 days = seconds / kDay;
    if (days < 7)
        return QCoreApplication::translate("RelativeTime", days == 1 ? "%1 day" : "%1 days").arg(days);
    // From 7 days on the calendar decides: 30 days inside a 31-day month still read "4 wk.", and
    // 13 months read "1 yr.".
    const int months = wholeMonths(earlier, later);
    if (months < 1)
        return QCoreApplication::translate("RelativeTime", "%1 wk.").arg(days / 7);
    if (months < 12)
        return QCoreApplication::translate("RelativeTime", "%1 mo.").arg(months);
    return QCoreApplication::translate("RelativeTime", "%1 yr.").arg(months / 12);
}

} // namespace

QString RelativeTimeFormatter::localizedString(const QDateTime& date, const QDateTime& now)
{
    // secsTo() gives 0 for a gap under a second and for an invalid date, so both read "now".
    const qint64 offset = now.secsTo(date);
    const bool future = offset > 0;
    if (offset == 0)
        return QCoreApplication::translate("RelativeTime", "now");
    const QString amount = future ? unitText(offset, now, date) : unitText(-offset, date, now);
    return future ? QCoreApplication::translate("RelativeTime", "in %1").arg(amount)
                  : QCoreApplication::translate("RelativeTime", "%1 ago").arg(amount);
}

} // namespace vantrel

#pragma once

#include <QDateTime>
#include <QString>

namespace vantrel {

// "5 sec. ago", "in 2 hr.": a date relative to now in the largest whole unit that fits, short unit names.
// Counts are truncated, so a text changes exactly at the boundaries that RelativeTimeSchedule redraws on.
class RelativeTimeFormatter final
{
public:
    static QString localizedString(const QDateTime& date, const QDateTime& now);
};

} // namespace vantrel

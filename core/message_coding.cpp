/*
 * Checks a date's year in UTC, the form it is written in, because the conversion can move it
 * across a year's end.
 */
#include "core/message_coding.h"

namespace vantrel {

QJsonValue encodeDate(const QDateTime& date)
{
    const int year = date.toUTC().date().year();
    if (!date.isValid() || year < 1 || year > 9999)
        throw EncodeError("date outside the four-digit years");
    return json::fromDate(date);
}

} // namespace vantrel

#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace vantrel::rfc3339 {

// Internet date-time, always in UTC with whole seconds: "2026-01-31T08:05:09Z".
QString format(const QDateTime& dateTime);

enum class Fraction { rejected, allowed };

// Strict parse of "YYYY-MM-DDTHH:MM:SS[.fff]Z" or with a "+HH:MM"/"-HH:MM" offset. A zone designator is
// required; fractional seconds only where `fraction` allows them. The result is in UTC.
std::optional<QDateTime> parse(QStringView text, Fraction fraction);

} // namespace vantrel::rfc3339

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// Counts failed tunnel starts that follow each other closely, so that a restart loop is reported once.
struct TunnelFlapDetector
{
    // A failed start counts while it lies less than this many seconds in the past (a future one counts too).
    double window = 10.0;
    // Failed starts within the window that make a restart loop.
    int threshold = 3;
    // The failed starts that still count, oldest first.
    QList<QDateTime> failures;

    // Drops what is no longer recent and adds `now`; true exactly when the count reaches `threshold`.
    bool recordFailedStart(const QDateTime& now);
    bool holdsStreak() const { return failures.size() >= threshold; }
};

// "no error reported" without a reason, else the reason.
QString lastDisconnectDescription(const std::optional<QString>& error);

} // namespace vantrel

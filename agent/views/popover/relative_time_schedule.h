#pragma once

#include <QDateTime>
#include <QList>

namespace vantrel {

// When a row that shows times relative to now must be redrawn: every second while one of its moments is
// less than a minute away, on the next whole-minute boundary of a moment less than an hour away, and once
// a minute otherwise.
struct RelativeTimeSchedule
{
    QList<QDateTime> moments;

    // The endless sequence of redraw dates; the first is the start itself.
    class Entries final
    {
    public:
        Entries(QDateTime start, QList<QDateTime> moments);
        QDateTime next();

    private:
        QDateTime m_next;
        QList<QDateTime> m_moments;
    };

    Entries entries(const QDateTime& start) const { return Entries(start, moments); }

    // Seconds until the next redraw for one moment seen from `now`.
    static double refreshStep(const QDateTime& moment, const QDateTime& now);
};

} // namespace vantrel

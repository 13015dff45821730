/*
 * Walks through redraw dates, each one step after the last, with the step set by the moment that
 * needs the soonest redraw.
 */
#include "agent/views/popover/relative_time_schedule.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

double RelativeTimeSchedule::refreshStep(const QDateTime& moment, const QDateTime& now)
{
    if (!moment.isValid() || !now.isValid())
        return 60;
    const double distance = std::abs(double(now.msecsTo(moment)) / 1000.0);
    if (distance < 60)
        return 1;
    // A past moment 150 seconds away has 30 left to its next whole minute; the lower bound keeps
    // steps from shrinking towards zero.
    if (distance < 3600)
        return std::clamp(60 - std::fmod(distance, 60.0), 1.0, 60.0);
    return 60;
}

RelativeTimeSchedule::Entries::Entries(QDateTime start, QList<QDateTime> moments)
    : m_next(std::move(start))
    , m_moments(std::move(moments))
{ }

QDateTime RelativeTimeSchedule::Entries::next()
{
    const QDateTime current = m_next;
    double step = 60;
    if (!m_moments.isEmpty()) {
        step = refreshStep(m_moments.first(), current);
        for (const QDateTime& moment : m_moments)
            step = std::min(step, refreshStep(moment, current));
    }
    // The step counts from the date being returned, not from the clock.
    m_next = current.addMSecs(std::llround(step * 1000));
    return current;
}

} // namespace vantrel

/*
 * Pins down the wording of relative times and the moments at which such a wording is due for a
 * refresh. Both parts are fed dates counted from one fixed start, which is also passed in as the
 * present, so results do not depend on the real clock. The schedule is tested first as a single
 * step for a given distance, then as the sequence of dates that such steps add up to.
 */
#include "agent/views/popover/relative_time_formatter.h"
#include "agent/views/popover/relative_time_schedule.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

QDateTime at(double seconds)
{
    // Milliseconds keep the fraction of distances such as 119.5 s, which whole seconds would lose.
    return kStart.addMSecs(qint64(seconds * 1000));
}

} // namespace

// Below a minute the step is 1 s. From there it runs to the next whole minute: 61 s gives 59 and
// 90 s gives 30. The half second left at 119.5 is raised to 1, and an exact multiple such as 120
// gives a full 60.
TEST(RelativeTimeScheduleRefreshStep, Table)
{
    struct Case
    {
        double distance;
        double step;
    };
    const Case cases[] = {
        {0, 1},
        {30, 1},
        {59.9, 1},
        {60, 60},
        {61, 59},
        {90, 30},
        {119.5, 1},
        {120, 60},
        {3599, 1},
        {3600, 60},
        {7200, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_DOUBLE_EQ(RelativeTimeSchedule::refreshStep(at(-c.distance), kStart), c.step);
        // A moment ahead counts like one behind at the same distance.
        EXPECT_DOUBLE_EQ(RelativeTimeSchedule::refreshStep(at(c.distance), kStart), c.step);
    }
    // An invalid date has no distance to measure, so the step falls back to a minute.
    EXPECT_DOUBLE_EQ(RelativeTimeSchedule::refreshStep(QDateTime(), kStart), 60);
}

TEST(RelativeTimeScheduleEntries, Sequences)
{
    struct Case
    {
        const char* name;
        QList<QDateTime> moments;
        std::vector<double> offsets; // of the first dates yielded, from the start
    };
    const Case cases[] = {
        {"no moments: once a minute", {}, {0, 60, 120, 180}},
        {"30 s old: every second until a minute", {at(-30)}, {0, 1, 2}},
        {"61 s old: to the next whole minute, then every minute", {at(-61)}, {0, 59, 119}},
        {"the smaller step of two moments wins", {at(-10), at(-7200)}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = RelativeTimeSchedule {c.moments}.entries(kStart);
        // Successive calls to next() continue the sequence, so the offsets must be listed in the
        // order they are yielded.
        for (const double offset : c.offsets)
            EXPECT_EQ(entries.next(), at(offset));
    }

    // Seconds tick until the distance reaches a minute, then the step jumps.
    auto entries = RelativeTimeSchedule {{at(-58)}}.entries(kStart);
    EXPECT_EQ(entries.next(), at(0));
    EXPECT_EQ(entries.next(), at(1));
    EXPECT_EQ(entries.next(), at(2));
    // At offset 2 the moment is exactly 60 s old, so the step becomes 60 and the next date is 62.
    EXPECT_EQ(entries.next(), at(62));
}

// The largest unit that fits is used and the remainder dropped, not rounded: 119 s is 1 min. and 8
// days are 1 wk. The sign picks "ago" or "in", and zero has a word of its own.
TEST(RelativeTimeFormatter, ShortUnitsTruncated)
{
    struct Case
    {
        qint64 offset;
        const char* text;
    };
    const Case cases[] = {
        {0, "now"},
        {-5, "5 sec. ago"},
        {59, "in 59 sec."},
        {-119, "1 min. ago"},
        {7200, "in 2 hr."},
        {-86400, "1 day ago"},
        {-3 * 86400, "3 days ago"},
        {-8 * 86400, "1 wk. ago"},
        {-40 * 86400, "1 mo. ago"},
        {400 * 86400, "in 1 yr."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RelativeTimeFormatter::localizedString(kStart.addSecs(c.offset), kStart), QString::fromUtf8(c.text));
    }
}
